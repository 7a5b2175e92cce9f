// SPDX-License-Identifier: MIT
// The window reads folders off its own thread: a test that opens one, or
// has the file list read again, waits for the listing to show, within a
// time limit.
#ifndef HEXLOOM_TESTS_SUPPORT_LISTING_WAIT_H_
#define HEXLOOM_TESTS_SUPPORT_LISTING_WAIT_H_

#include <QTest>

#include "ui/directory_list.h"
#include "ui/file_list.h"
#include "ui/form1.h"

namespace hexloom::testing {

// Far more than a local folder takes, even on a busy machine.
inline constexpr int kListingWaitMs = 10000;

// Whether the lists show what was asked for last: no paths given are being
// looked at, and no folder and no refresh is being read.
inline bool ListingShown(const Form1& form) {
  return !form.LookingAtPaths() && form.Dir1()->pendingDirectory().empty() &&
         !form.File1()->refreshing();
}

// Waits, with the window's events running, until ListingShown; false when
// the time limit passes first.
[[nodiscard]] inline bool WaitForListing(const Form1& form) {
  return QTest::qWaitFor([&form] { return ListingShown(form); }, kListingWaitMs);
}

}  // namespace hexloom::testing

#endif  // HEXLOOM_TESTS_SUPPORT_LISTING_WAIT_H_

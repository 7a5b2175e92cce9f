// SPDX-License-Identifier: MIT
// JobEnd: what the window shows when a conversion job ends, worked out as a
// value and shown by one function. A message first (a refusal or the error
// report), then the button, the Converting flag, the file list and the
// status line, and last a batch's summary.
#ifndef HEXLOOM_CONVERSION_JOB_END_H_
#define HEXLOOM_CONVERSION_JOB_END_H_

#include <optional>
#include <string>

#include "conversion/batch_tally.h"
#include "conversion/conv_bin_to_text.h"
#include "conversion/window_port.h"
#include "files/error_report.h"

namespace hexloom {

struct JobEnd {
  ConversionOutcome outcome = ConversionOutcome::kRefused;
  // Shown before anything else changes.
  std::optional<Message> message = std::nullopt;
  bool convert_caption = false;  // the button reads "コンバート" again
  bool clear_converting = false;
  bool refresh = false;  // the file list reads its directory again
  std::optional<std::string> status = std::nullopt;
  // Shown last, once the window shows the end.
  std::optional<Message> summary = std::nullopt;

  bool operator==(const JobEnd&) const = default;
};

// How a single file's conversion ended.
struct FileResult {
  ConversionOutcome outcome = ConversionOutcome::kFinished;
  // A refusal's words, or what a batch's summary says of the file.
  std::string reason = {};
  // An abort that came while the text was written: the button still
  // reads "中止". Otherwise it came during the checks.
  bool writing = false;
  // The abort was the window closing.
  bool closing = false;

  bool operator==(const FileResult&) const = default;
};

// The end of a job of one file.
JobEnd OneFileEnd(const FileResult& result);

// The end of a batch; `aborted` when it stopped before its end, `closing`
// when the window is closing (no summary then).
JobEnd BatchEnd(const BatchTally& tally, bool aborted, bool closing);

// The end of a job that failed with the error report `report`.
JobEnd FailedEnd(const ErrorReport& report);

// The end of a job whose new text took the name `dump` unconfirmed.
JobEnd NotConfirmedEnd(const std::string& dump, const ErrorReport& report);

// Shows `end` in the window and returns its outcome.
ConversionOutcome ShowJobEnd(WindowPort& window, const JobEnd& end);

// The new text took the name of the dump `dump()`, but the disk did not
// confirm it: what the error report names.
class DumpNotConfirmedError : public NotConfirmedError {
 public:
  DumpNotConfirmedError(const NotConfirmedError& error, std::string dump)
      : NotConfirmedError(error), dump_(std::move(dump)) {}
  const std::string& dump() const { return dump_; }

 private:
  std::string dump_;
};

}  // namespace hexloom

#endif  // HEXLOOM_CONVERSION_JOB_END_H_

// SPDX-License-Identifier: MIT
// The program's whole sentences that carry names, each built by one
// function from the texts of program_texts.h: the overwrite question with
// its notes, the not-confirmed report, and a batch's summary. Paths are
// given as they are and shown as ShownName shows them.
#ifndef HEXLOOM_CONVERSION_PROGRAM_SENTENCES_H_
#define HEXLOOM_CONVERSION_PROGRAM_SENTENCES_H_

#include <string>
#include <utility>
#include <vector>

#include "files/error_report.h"

namespace hexloom::texts {

// Whether to replace `dump`; with a line for the file a link leads to
// (`link_target`) and one for another user's file's owner (`owner`), each
// where not empty.
std::string OverwriteQuestion(const std::string& dump, const std::string& link_target = "",
                              const std::string& owner = "");

// The new text took the name `dump`, but the disk did not confirm it.
std::string NotConfirmedReport(const std::string& dump, const ErrorReport& report);
// The same as a reason in a batch's summary.
std::string NotConfirmedReason(const ErrorReport& report);

// A name and what is said of it: a file and why it did not finish, or a
// dump and the file its link led to.
using NamedNote = std::pair<std::string, std::string>;

// A batch's summary: the files that did not finish grouped by reason, in
// the order the reasons first came, at most kSummaryNamesPerReason names a
// group and the rest counted; then the dumps that replaced the file a link
// led to, every one. Empty when there is nothing to say.
std::string Summary(const std::vector<NamedNote>& not_finished,
                    const std::vector<NamedNote>& through_links);

}  // namespace hexloom::texts

#endif  // HEXLOOM_CONVERSION_PROGRAM_SENTENCES_H_

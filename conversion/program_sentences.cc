// SPDX-License-Identifier: MIT
#include "conversion/program_sentences.h"

#include <algorithm>
#include <cstddef>
#include <map>

#include "conversion/program_texts.h"
#include "core/shown_names.h"

namespace hexloom::texts {
namespace {

// "（リンク先: target）"
std::string LinkTargetNote(const std::string& target) {
  return kLinkTargetBefore + ShownName(target) + kNoteAfter;
}

// "（N 件）"
std::string Count(std::size_t files) {
  return kSummaryCountBefore + std::to_string(files) + kSummaryCountAfter;
}

}  // namespace

// An empty `link_target` or `owner` drops its whole line, so with both empty the question is just
// the file name between its two fixed texts.
std::string OverwriteQuestion(const std::string& dump, const std::string& link_target,
                              const std::string& owner) {
  std::string question = kDestinationBefore + ShownName(dump);
  if (!link_target.empty()) question += "\r\n" + LinkTargetNote(link_target);
  if (!owner.empty()) question += "\r\n" + (kOwnerBefore + ShownName(owner)) + kNoteAfter;
  return question + kOverwriteAfter;
}

std::string NotConfirmedReport(const std::string& dump, const ErrorReport& report) {
  return kDestinationBefore + ShownName(dump) + "\r\nに" + kNotConfirmed + "。\r\n" +
         FormatErrorReport(report);
}

// Kept to a prefix and the report because Summary uses a reason as a group heading; there, files
// share a heading only if their texts match exactly.
std::string NotConfirmedReason(const ErrorReport& report) {
  return std::string(kNotConfirmed) + ": " + FormatErrorReport(report);
}

// Groups files by reason. The map sorts its keys, so `reasons` separately keeps the order of first
// appearance: a with X, b with Y, c with X gives X with 2 files, then Y with 1.
std::string Summary(const std::vector<NamedNote>& not_finished,
                    const std::vector<NamedNote>& through_links) {
  std::vector<std::string> reasons;
  std::map<std::string, std::vector<std::string>> names;
  for (const auto& [name, reason] : not_finished) {
    // Must come before the next line, whose operator[] creates the key; the other way round no
    // reason would ever be recorded.
    if (!names.contains(reason)) reasons.push_back(reason);
    names[reason].push_back(ShownName(name));
  }
  std::string summary;
  if (!reasons.empty()) summary = kSummaryIntro;
  for (const std::string& reason : reasons) {
    const std::vector<std::string>& group = names[reason];
    summary += "\r\n\r\n" + reason + Count(group.size());
    // The heading counts the whole group while the list is capped. With a cap of 3, five files
    // would show three names and a line for the other 2; exactly three would show no such line.
    const std::size_t shown =
        std::min(group.size(), static_cast<std::size_t>(kSummaryNamesPerReason));
    for (std::size_t k = 0; k < shown; ++k) summary += "\r\n  " + group[k];
    if (group.size() > shown) {
      summary += "\r\n  " + std::string(kSummaryMoreBefore) + std::to_string(group.size() - shown) +
                 kSummaryMoreAfter;
    }
  }
  // This list has no cap. The blank line is added only after a list of reasons, and with both
  // inputs empty the result is an empty string.
  if (!through_links.empty()) {
    if (!summary.empty()) summary += "\r\n\r\n";
    summary += kReplacedThroughLinkIntro + Count(through_links.size());
    for (const auto& [dump, target] : through_links) {
      summary += "\r\n  " + ShownName(dump) + LinkTargetNote(target);
    }
  }
  return summary;
}

}  // namespace hexloom::texts

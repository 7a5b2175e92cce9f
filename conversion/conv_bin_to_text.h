// SPDX-License-Identifier: MIT
// ConvBinToText: the program's one operation. Converts the file selected in
// the window into its dump text and stores it beside it as "name.bin",
// talking to the window only through WindowPort.
//
// The job runs on the window's thread; its file work runs on a worker
// thread (worker.h), and while it waits for that work it pumps the window's
// events at display pace (worker_wait.h), so the window answers whatever the
// disk does. A batch keeps its tally (batch_tally.h) and commits its texts in
// groups (batch_commits.h); the window's end state is set in one place
// (job_end.h). Its steps:
//
//   1. No selection: nothing. A source with the extension bin, a missing,
//      hidden or empty source, or a dump that would be the source itself:
//      a message, nothing else.
//   2. The source is opened and the dump's path resolved and checked
//      (conversion_work.h); a dump that can never be written is an error now.
//   3. An existing dump is replaced only after the user agreed to replace
//      that very file: asked, then everything is looked at again, and asked
//      again if another file is there now.
//   4. The work: memory checked, hidden files of killed conversions swept,
//      the source read, encoded and written to the new text as it goes, the
//      source checked to be unchanged, the text committed over the dump
//      (replacement.h). Progress shows as "done / total" all along.
//   5. Abort (Converting cleared, or the window closing): at any moment
//      until the new text takes the dump's name, the job ends at once and
//      the old dump stays as it was; after that the conversion finishes.
//
// Any failure ends in the error report "code-description"; one after the
// new text took the name says so in its own words.
#ifndef HEXLOOM_CONVERSION_CONV_BIN_TO_TEXT_H_
#define HEXLOOM_CONVERSION_CONV_BIN_TO_TEXT_H_

#include <array>
#include <cstddef>

#include "conversion/window_port.h"

namespace hexloom {

// How a conversion ended.
enum class ConversionOutcome {
  kFinished,     // the text is on disk under the destination's name
  kAborted,      // by the user, or the window closed; nothing was written
  kFailed,       // the error report was shown; the old dump is as it was
  kUnconfirmed,  // the text took the name but the disk did not confirm it
  kRefused,      // nothing to do: no selection, or a refusal message was shown
  kDeclined,     // the user answered No to the overwrite question
};

// The outcomes from best to worst; a batch ends with the worst of its files.
inline constexpr std::array<ConversionOutcome, 6> kOutcomesBestFirst = {
    ConversionOutcome::kFinished, ConversionOutcome::kDeclined,    ConversionOutcome::kRefused,
    ConversionOutcome::kAborted,  ConversionOutcome::kUnconfirmed, ConversionOutcome::kFailed};

// Where `outcome` stands in kOutcomesBestFirst: worse outcomes rank higher.
constexpr int Severity(ConversionOutcome outcome) {
  int rank = 0;
  while (rank + 1 < static_cast<int>(kOutcomesBestFirst.size()) &&
         kOutcomesBestFirst[static_cast<std::size_t>(rank)] != outcome) {
    ++rank;
  }
  return rank;
}

ConversionOutcome ConvBinToText(WindowPort& window);

}  // namespace hexloom

#endif  // HEXLOOM_CONVERSION_CONV_BIN_TO_TEXT_H_

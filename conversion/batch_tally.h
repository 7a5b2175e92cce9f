// SPDX-License-Identifier: MIT
// BatchTally: a batch's bookkeeping, apart from its files. Where the batch
// is, the files that did not finish and why, the dumps that replaced the
// file a link led to, and the worst outcome so far, which the batch ends
// with.
#ifndef HEXLOOM_CONVERSION_BATCH_TALLY_H_
#define HEXLOOM_CONVERSION_BATCH_TALLY_H_

#include <string>
#include <vector>

#include "conversion/conv_bin_to_text.h"
#include "conversion/program_sentences.h"
#include "conversion/window_port.h"

namespace hexloom {

// The worse of two outcomes, as kOutcomesBestFirst orders them.
constexpr ConversionOutcome WorseOf(ConversionOutcome a, ConversionOutcome b) {
  return Severity(b) > Severity(a) ? b : a;
}

struct BatchTally {
  int file = 0;  // counted from 1
  int files = 0;
  std::string name;  // the file's name
  // Each file that did not finish: its name and the reason.
  std::vector<texts::NamedNote> not_finished;
  // Each dump that was a link to an existing file, which was replaced: the
  // dump's path and where the link led.
  std::vector<texts::NamedNote> through_links;
  ConversionOutcome worst = ConversionOutcome::kFinished;

  // The file at hand did not finish, for `reason`.
  void Record(const std::string& reason, ConversionOutcome outcome) {
    RecordFor(name, reason, outcome);
  }
  // The batch's file `file_name`, one written earlier, did not finish.
  void RecordFor(const std::string& file_name, const std::string& reason,
                 ConversionOutcome outcome);
  // Where the batch is, for the progress it shows: its file, of how many,
  // and its name.
  Progress Place() const;
};

}  // namespace hexloom

#endif  // HEXLOOM_CONVERSION_BATCH_TALLY_H_

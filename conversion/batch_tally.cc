// SPDX-License-Identifier: MIT
#include "conversion/batch_tally.h"

namespace hexloom {

// Collects a batch's unfinished files with their reasons, folding each outcome into worst through
// WorseOf, and reports the batch's current place.
void BatchTally::RecordFor(const std::string& file_name, const std::string& reason,
                           ConversionOutcome outcome) {
  not_finished.emplace_back(file_name, reason);
  worst = WorseOf(worst, outcome);
}

Progress BatchTally::Place() const { return {.file = file, .files = files, .name = name}; }

}  // namespace hexloom

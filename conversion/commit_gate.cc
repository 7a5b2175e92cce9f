// SPDX-License-Identifier: MIT
#include "conversion/commit_gate.h"

namespace hexloom {

// A failed exchange loads the current state into expected, so a repeated abort still returns true.
bool CommitGate::Abort() {
  int expected = kOpen;
  return state_.compare_exchange_strong(expected, kAborted) || expected == kAborted;
}

// Succeeds once: a second call finds kNaming and returns false.
bool CommitGate::BeginNaming() {
  int expected = kOpen;
  return state_.compare_exchange_strong(expected, kNaming);
}

}  // namespace hexloom

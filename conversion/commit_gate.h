// SPDX-License-Identifier: MIT
// CommitGate: who has the last word on a new text, the window's abort or
// the worker's rename over the dump, whichever comes first. The window's
// thread and the worker share one per text.
#ifndef HEXLOOM_CONVERSION_COMMIT_GATE_H_
#define HEXLOOM_CONVERSION_COMMIT_GATE_H_

#include <atomic>

namespace hexloom {

class CommitGate {
 public:
  // The window's abort: false once the rename has begun, and then the
  // conversion finishes.
  bool Abort();
  // The worker, right before the rename: false once aborted.
  bool BeginNaming();
  bool aborted() const { return state_.load() == kAborted; }

 private:
  enum State : int { kOpen, kAborted, kNaming };
  std::atomic<int> state_{kOpen};
};

}  // namespace hexloom

#endif  // HEXLOOM_CONVERSION_COMMIT_GATE_H_

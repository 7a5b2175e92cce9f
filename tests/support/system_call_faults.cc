// SPDX-License-Identifier: MIT
#include "tests/support/system_call_faults.h"

#include <utility>

#include "conversion/worker.h"

namespace hexloom::testing {

// Routes the file layer's calls through OnCall, which counts each one, matches it against the
// stored rules and returns the error to report, 0 for none. The hook holds `this`, so it is taken
// out before the object goes. One mutex guards rules and counts, because workers may call in while
// the test adds or reads.
SystemCallFaults::SystemCallFaults() {
  sys::SetCallHook([this](sys::Call call) { return OnCall(call); });
}

SystemCallFaults::~SystemCallFaults() {
  // Must come before the hook is cleared: a worker still running may be inside OnCall, using this
  // object.
  WaitForWorkerThreads();
  sys::SetCallHook(nullptr);
}

SystemCallFaults& SystemCallFaults::Fail(sys::Call call, int error, int nth) {
  const std::lock_guard<std::mutex> lock(mutex_);
  rules_.push_back({call, nth, error, nullptr});
  return *this;
}

SystemCallFaults& SystemCallFaults::Before(sys::Call call, int nth, std::function<void()> action) {
  const std::lock_guard<std::mutex> lock(mutex_);
  rules_.push_back({call, nth, 0, std::move(action)});
  return *this;
}

int SystemCallFaults::Count(sys::Call call) const {
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto found = counts_.find(call);
  return found == counts_.end() ? 0 : found->second;
}

int SystemCallFaults::OnCall(sys::Call call) {
  std::vector<std::function<void()>> actions;
  int error = 0;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    const int count = ++counts_[call];
    for (const Rule& rule : rules_) {
      if (rule.call != call || (rule.nth != kEvery && rule.nth != count)) continue;
      if (rule.action) actions.push_back(rule.action);
      // With several matching rules the first error added wins, yet the actions of all of them
      // run.
      if (rule.error != 0 && error == 0) error = rule.error;
    }
  }
  // Outside the lock: an action may wait for the test, which may count.
  for (const auto& action : actions) action();
  return error;
}

}  // namespace hexloom::testing

// SPDX-License-Identifier: MIT
// SystemCallFaults: makes the file layer's system calls fail, or do
// something first, at chosen moments, and counts them; for tests on real
// files. One at a time, for its lifetime; it waits for the conversions'
// worker threads before it goes, so that none of them outlives it.
#ifndef HEXLOOM_TESTS_SUPPORT_SYSTEM_CALL_FAULTS_H_
#define HEXLOOM_TESTS_SUPPORT_SYSTEM_CALL_FAULTS_H_

#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "files/system_calls.h"

namespace hexloom::testing {

class SystemCallFaults {
 public:
  // The `nth` call of a kind, counted from 1; 0 means every one.
  static constexpr int kEvery = 0;

  SystemCallFaults();
  ~SystemCallFaults();
  SystemCallFaults(const SystemCallFaults&) = delete;
  SystemCallFaults& operator=(const SystemCallFaults&) = delete;

  // The `nth` call of `call` fails with `error`.
  SystemCallFaults& Fail(sys::Call call, int error, int nth = 1);
  // `action` runs right before the `nth` call of `call`, on the thread that
  // makes it (a worker's, for a conversion).
  SystemCallFaults& Before(sys::Call call, int nth, std::function<void()> action);

  // How many calls of `call` were made so far.
  int Count(sys::Call call) const;

 private:
  struct Rule {
    sys::Call call;
    int nth;
    int error;                     // 0: none
    std::function<void()> action;  // may be empty
  };
  int OnCall(sys::Call call);

  mutable std::mutex mutex_;
  std::vector<Rule> rules_;
  std::map<sys::Call, int> counts_;
};

}  // namespace hexloom::testing

#endif  // HEXLOOM_TESTS_SUPPORT_SYSTEM_CALL_FAULTS_H_

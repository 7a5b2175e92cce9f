// SPDX-License-Identifier: MIT
// Worker: a thread for a conversion's file work, so that a slow or stalled
// disk holds it and never the window's thread. The window's thread hands it
// one task at a time and waits for it with the window's events pumped.
//
// Whoever stops waiting (an abort, a closing window) may drop the Worker at
// once: its thread finishes the task on its own and then ends, so a task
// must own, or share, everything it touches.
#ifndef HEXLOOM_CONVERSION_WORKER_H_
#define HEXLOOM_CONVERSION_WORKER_H_

#include <chrono>
#include <functional>
#include <memory>

namespace hexloom {

class Worker {
 public:
  Worker();
  // Does not wait: a task still running ends by itself.
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Runs `task` on the worker's thread. The previous task must have ended
  // (WaitFor said so): a second task while one runs would be lost or reported
  // finished early, so it is refused with std::logic_error in every build.
  void Run(std::function<void()> task);
  // Waits up to `timeout` for the task to end; true when it has.
  bool WaitFor(std::chrono::milliseconds timeout);
  // After the task has ended: throws what it threw, if anything.
  void RethrowFailure();
  // Lets go of `owned` on the worker's thread, after its next task or when
  // it ends: the last close of a file may wait for the disk (a removed
  // file's blocks are freed then) or for a stalled file system, so nothing
  // holding a descriptor ends on the window's thread. Never waits.
  void Discard(std::shared_ptr<const void> owned);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// How many workers' threads are still running, abandoned ones included. A
// program that ends while one is must end without running the destructors
// of static objects (std::_Exit after flushing), since the task may still
// use them.
int RunningWorkerThreads();

// Waits until no worker's thread is running; for tests.
void WaitForWorkerThreads();

}  // namespace hexloom

#endif  // HEXLOOM_CONVERSION_WORKER_H_

// SPDX-License-Identifier: MIT
// The job's wait for its worker: the window's thread hands a task to the
// Worker and, until it ends, runs the window's events at display pace and
// shows the task's progress, so that the window answers whatever the disk
// does. An abort (Converting cleared) or a closing window ends the wait
// once every CommitGate it watches has taken the abort.
#ifndef HEXLOOM_CONVERSION_WORKER_WAIT_H_
#define HEXLOOM_CONVERSION_WORKER_WAIT_H_

#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "conversion/commit_gate.h"
#include "conversion/window_port.h"
#include "conversion/worker.h"

namespace hexloom {

class Work;

// How long a wait runs before the window's events run again: far below
// what a person notices, and next to nothing in cost.
inline constexpr std::chrono::milliseconds kPumpInterval{10};

// Checks that take longer than this (a stalled network share) can be
// aborted: the button reads "中止" until they are done.
inline constexpr std::chrono::milliseconds kSlowChecks{300};

enum class Waited { kDone, kAborted, kClosing };

// What one wait watches.
struct Watched {
  // Whose progress the window shows, led by `place` (a batch's file, files
  // and name; nothing for a single file). None: no progress.
  Work* work = nullptr;
  Progress place = {};
  // False: abortable only once the task has run for kSlowChecks, the button
  // "中止" meanwhile and "コンバート" again when the wait ends.
  bool abortable = true;
  // The texts whose gates an abort must pass: the wait ends on an abort
  // only when none of them has begun to take its name.
  std::vector<CommitGate*> gates = {};
};

class WorkerWait {
 public:
  explicit WorkerWait(WindowPort& window) : window_(window) {}

  // Runs `task` on the worker and waits for it as `what` says. Throws what
  // the task threw.
  Waited Wait(std::function<void()> task, const Watched& what);
  // Lets go of `owned` on the worker (Worker::Discard): what holds files
  // never ends on the window's thread.
  void Discard(std::shared_ptr<const void> owned) { worker_.Discard(std::move(owned)); }

 private:
  // After slow checks made the button "中止": they are over.
  void EndSlowChecks();
  // Runs the window's events, and notes when.
  void Pump();

  WindowPort& window_;
  Worker worker_;
  bool slow_checks_ = false;
  // When the window's events last ran: waits that each end sooner than
  // kPumpInterval (a batch of small files) must still let them run.
  std::chrono::steady_clock::time_point pumped_ = std::chrono::steady_clock::now();
};

// Waits for the folder flush on `worker` with the window's events running.
// The dumps have their names by then, and the flush is what "終了" promises:
// 中止 only says what the wait is for. False when the window closed first:
// the flush is left to its worker, so that a share that stalls now never
// keeps the program from ending.
bool WaitForFolderFlush(Worker& worker, WindowPort& window);

}  // namespace hexloom

#endif  // HEXLOOM_CONVERSION_WORKER_WAIT_H_

// SPDX-License-Identifier: MIT
#include "conversion/worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace hexloom {
namespace {

using std::chrono::milliseconds;

// Long enough for a task that only sets a flag, on any machine.
constexpr milliseconds kLong{10'000};

// Drives a Worker from the test's thread: Run starts a task, WaitFor tells whether it ended in
// time, RethrowFailure passes on what it threw, and Discard leaves an object to end on the
// worker's thread. Tasks that must still be running wait on a promise, so the order of events is
// set by the test and not by timing.
TEST(WorkerTest, RunsTasksOneAfterAnother) {
  Worker worker;
  int runs = 0;
  for (int i = 0; i < 3; ++i) {
    worker.Run([&runs] { ++runs; });
    // The counter is a plain int written on another thread, so each task has to be waited for
    // before the next one starts or the count is read.
    ASSERT_TRUE(worker.WaitFor(kLong));
    worker.RethrowFailure();
  }
  EXPECT_EQ(runs, 3);
}

TEST(WorkerTest, AThrownExceptionComesBackOnce) {
  Worker worker;
  worker.Run([] { throw std::system_error(ENOSPC, std::generic_category()); });
  ASSERT_TRUE(worker.WaitFor(kLong));
  try {
    worker.RethrowFailure();
    FAIL() << "the task's exception did not come back";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), ENOSPC);
  }
  // The first rethrow used the exception up.
  EXPECT_NO_THROW(worker.RethrowFailure());
}

TEST(WorkerTest, ASecondTaskWhileOneRunsIsRefused) {
  Worker worker;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  bool first_ran = false;
  worker.Run([released, &first_ran] {
    released.wait();
    first_ran = true;
  });
  bool second_ran = false;
  // The refused task is not queued either: second_ran is still false after the first has ended.
  EXPECT_THROW(worker.Run([&second_ran] { second_ran = true; }), std::logic_error);
  EXPECT_FALSE(worker.WaitFor(milliseconds(20)));  // the first is still running
  release.set_value();
  ASSERT_TRUE(worker.WaitFor(kLong));
  EXPECT_NO_THROW(worker.RethrowFailure());
  EXPECT_TRUE(first_ran);
  EXPECT_FALSE(second_ran);
}

// What the window's thread lets go of ends on the worker's thread, never
// in the middle of a task, and never keeps the caller waiting: after the
// task it came during, or when the worker ends.
TEST(WorkerTest, WhatIsDiscardedEndsOnTheWorkersThread) {
  struct Ends {
    explicit Ends(std::promise<std::thread::id>& on) : ended(on) {}
    // Reports which thread runs the destructor.
    ~Ends() { ended.set_value(std::this_thread::get_id()); }
    std::promise<std::thread::id>& ended;
  };
  for (const bool during_task : {true, false}) {
    SCOPED_TRACE(during_task ? "discarded while a task runs" : "discarded by an idle worker");
    std::promise<std::thread::id> ended;
    std::future<std::thread::id> end = ended.get_future();
    std::thread::id worker_thread;
    {
      Worker worker;
      std::promise<void> release;
      std::shared_future<void> released = release.get_future().share();
      worker.Run([&worker_thread, released] {
        worker_thread = std::this_thread::get_id();
        released.wait();
      });
      // The temporary pointer is the only owner, so the object ends when the worker lets go of it.
      if (during_task) worker.Discard(std::make_shared<Ends>(ended));
      // Nothing may have ended yet: the object either waits for the running task or has not been
      // handed over.
      EXPECT_EQ(end.wait_for(milliseconds(20)), std::future_status::timeout);
      release.set_value();
      ASSERT_TRUE(worker.WaitFor(kLong));
      if (!during_task) worker.Discard(std::make_shared<Ends>(ended));
    }
    ASSERT_EQ(end.wait_for(kLong), std::future_status::ready);
    EXPECT_EQ(end.get(), worker_thread);
    EXPECT_NE(worker_thread, std::this_thread::get_id());
  }
}

TEST(WorkerTest, AnAbandonedTaskFinishesOnItsOwn) {
  std::promise<void> release;
  // Shared with the task, which goes on after the block that started it.
  auto finished = std::make_shared<std::atomic<bool>>(false);
  {
    Worker worker;
    worker.Run([released = release.get_future().share(), finished] {
      released.wait();
      *finished = true;
    });
    EXPECT_FALSE(worker.WaitFor(milliseconds(1)));
  }  // dropped while its task waits
  // The Worker is gone, but its thread still counts while the task waits.
  EXPECT_GE(RunningWorkerThreads(), 1);
  release.set_value();
  // Has to follow the release, or it would wait for a task that cannot end.
  WaitForWorkerThreads();
  EXPECT_TRUE(*finished);
  EXPECT_EQ(RunningWorkerThreads(), 0);
}

}  // namespace
}  // namespace hexloom

// SPDX-License-Identifier: MIT
#include "conversion/worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace hexloom {
namespace {

using std::chrono::milliseconds;

// Long enough for a task that only sets a flag, on any machine.
constexpr milliseconds kLong{10'000};

TEST(WorkerTest, RunsTasksOneAfterAnother) {
  Worker worker;
  int runs = 0;
  for (int i = 0; i < 3; ++i) {
    worker.Run([&runs] { ++runs; });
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
  EXPECT_THROW(worker.Run([&second_ran] { second_ran = true; }), std::logic_error);
  EXPECT_FALSE(worker.WaitFor(milliseconds(20)));  // the first is still running
  release.set_value();
  ASSERT_TRUE(worker.WaitFor(kLong));
  EXPECT_NO_THROW(worker.RethrowFailure());
  EXPECT_TRUE(first_ran);
  EXPECT_FALSE(second_ran);
}

TEST(WorkerTest, AnAbandonedTaskFinishesOnItsOwn) {
  std::promise<void> release;
  auto finished = std::make_shared<std::atomic<bool>>(false);
  {
    Worker worker;
    worker.Run([released = release.get_future().share(), finished] {
      released.wait();
      *finished = true;
    });
    EXPECT_FALSE(worker.WaitFor(milliseconds(1)));
  }  // dropped while its task waits
  EXPECT_GE(RunningWorkerThreads(), 1);
  release.set_value();
  WaitForWorkerThreads();
  EXPECT_TRUE(*finished);
  EXPECT_EQ(RunningWorkerThreads(), 0);
}

}  // namespace
}  // namespace hexloom

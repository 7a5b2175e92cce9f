// SPDX-License-Identifier: MIT
#include "conversion/worker.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace hexloom {
namespace {

std::mutex& ThreadsMutex() {
  static auto* mutex = new std::mutex;  // never destroyed: threads may outlive main
  return *mutex;
}
std::condition_variable& ThreadsEnded() {
  static auto* ended = new std::condition_variable;
  return *ended;
}
int running_threads = 0;

}  // namespace

struct Worker::State {
  std::mutex mutex;
  std::condition_variable changed;
  std::function<void()> task;  // the next task, until the thread takes it
  bool busy = false;           // a task is given and has not ended
  bool quit = false;
  std::exception_ptr failure;
  std::vector<std::shared_ptr<const void>> discarded;
};

Worker::Worker() : state_(std::make_shared<State>()) {
  {
    const std::lock_guard<std::mutex> lock(ThreadsMutex());
    ++running_threads;
  }
  std::thread([state = state_] {
    std::unique_lock<std::mutex> lock(state->mutex);
    // What was let go of goes after a task, while the window's thread
    // decides on the next, or when the worker ends.
    const auto drop_discarded = [&] {
      std::vector<std::shared_ptr<const void>> discarded = std::move(state->discarded);
      state->discarded.clear();
      lock.unlock();
      discarded.clear();
      lock.lock();
    };
    for (;;) {
      state->changed.wait(lock, [&] { return state->quit || state->task; });
      if (!state->task) break;
      std::function<void()> task = std::exchange(state->task, nullptr);
      lock.unlock();
      std::exception_ptr failure;
      try {
        task();
      } catch (...) {
        failure = std::current_exception();
      }
      task = nullptr;  // what it owns goes on this thread, not the window's
      lock.lock();
      // Handed over, not shared: the window's thread may end with the
      // exception while this thread drops what was discarded.
      state->failure = std::move(failure);
      state->busy = false;
      state->changed.notify_all();
      drop_discarded();
    }
    drop_discarded();
    lock.unlock();
    const std::lock_guard<std::mutex> threads(ThreadsMutex());
    --running_threads;
    ThreadsEnded().notify_all();
  }).detach();
}

Worker::~Worker() {
  const std::lock_guard<std::mutex> lock(state_->mutex);
  state_->quit = true;
  state_->changed.notify_all();
}

void Worker::Run(std::function<void()> task) {
  const std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->busy) throw std::logic_error("Worker::Run while a task is running");
  state_->task = std::move(task);
  state_->busy = true;
  state_->failure = nullptr;
  state_->changed.notify_all();
}

bool Worker::WaitFor(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(state_->mutex);
  return state_->changed.wait_for(lock, timeout, [&] { return !state_->busy; });
}

void Worker::RethrowFailure() {
  std::exception_ptr failure;
  {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    failure = std::exchange(state_->failure, nullptr);
  }
  if (failure) std::rethrow_exception(failure);
}

void Worker::Discard(std::shared_ptr<const void> owned) {
  if (owned == nullptr) return;
  const std::lock_guard<std::mutex> lock(state_->mutex);
  state_->discarded.push_back(std::move(owned));
}

int RunningWorkerThreads() {
  const std::lock_guard<std::mutex> lock(ThreadsMutex());
  return running_threads;
}

void WaitForWorkerThreads() {
  std::unique_lock<std::mutex> lock(ThreadsMutex());
  ThreadsEnded().wait(lock, [] { return running_threads == 0; });
}

}  // namespace hexloom

// SPDX-License-Identifier: MIT
#include "ui/background_task.h"

#include <QObject>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

#include "conversion/worker.h"

namespace hexloom {
namespace {

// Looked at often at first, as most work ends within milliseconds and its
// answer should show at once; then seldom, as one that takes longer is
// waiting on a disk or a network.
constexpr int kFirstPollMs = 2;
constexpr int kLastPollMs = 50;

}  // namespace

void RunInBackground(QObject* context, std::function<void()> work, std::function<void()> done) {
  auto ended = std::make_shared<std::atomic<bool>>(false);
  auto worker = std::make_shared<Worker>();
  // The task holds its worker, and drops it as it ends: the thread ends with
  // the task, not when the window's thread next looks (a test waits for every
  // worker's thread, and so does the program's exit).
  worker->Run([worker, work = std::move(work), ended]() mutable {
    try {
      work();
    } catch (...) {
      ended->store(true);
      throw;
    }
    ended->store(true);
    worker.reset();
  });
  worker.reset();
  auto* timer = new QTimer(context);
  timer->setInterval(kFirstPollMs);
  QObject::connect(timer, &QTimer::timeout, context,
                   [timer, ended = std::move(ended), done = std::move(done)] {
                     if (!ended->load()) {
                       timer->setInterval(std::min(timer->interval() * 2, kLastPollMs));
                       return;
                     }
                     timer->stop();
                     timer->deleteLater();
                     done();
                   });
  timer->start();
}

}  // namespace hexloom

// SPDX-License-Identifier: MIT
#include "ui/background_task.h"

#include <QObject>
#include <QTimer>
#include <algorithm>
#include <chrono>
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
  auto worker = std::make_shared<Worker>();
  worker->Run(std::move(work));
  // The timer goes with `context`, and the worker with the timer's
  // connection: a task still running then ends on its own.
  auto* timer = new QTimer(context);
  timer->setInterval(kFirstPollMs);
  QObject::connect(timer, &QTimer::timeout, context,
                   [timer, worker = std::move(worker), done = std::move(done)] {
                     if (!worker->WaitFor(std::chrono::milliseconds(0))) {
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

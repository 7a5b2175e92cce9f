// SPDX-License-Identifier: MIT
#include "conversion/worker_wait.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "conversion/conversion_work.h"
#include "conversion/program_texts.h"

namespace hexloom {

Waited WorkerWait::Wait(std::function<void()> task, const Watched& what) {
  worker_.Run(std::move(task));
  std::optional<std::int64_t> shown;
  const auto start = std::chrono::steady_clock::now();
  bool abortable = what.abortable;
  // Once a text is taking the dump's name, its conversion ends as it would
  // have: the window closes after it. Every gate hears the abort.
  const auto may_end = [&] {
    bool none_naming = true;
    for (CommitGate* gate : what.gates) none_naming = gate->Abort() && none_naming;
    return none_naming;
  };
  const auto ended = [&](Waited waited) {
    EndSlowChecks();
    return waited;
  };
  const auto show_progress = [&] {
    if (what.work == nullptr || shown == what.work->done()) return;
    shown = what.work->done();
    Progress progress = what.place;
    progress.done = *shown;
    progress.total = what.work->total();
    window_.ShowProgress(progress);
  };
  for (;;) {
    if (worker_.WaitFor(kPumpInterval)) {
      worker_.RethrowFailure();
      // A count already on show reaches its total, even when the last
      // steps came between two looks; a single file that ended at once
      // shows none. A batch of quick files shows where it is at the
      // window's pace.
      const bool due = std::chrono::steady_clock::now() - pumped_ >= kPumpInterval;
      if (shown.has_value() || (due && what.place.files > 0)) show_progress();
      if (due) Pump();
      return ended(Waited::kDone);
    }
    if (!abortable && std::chrono::steady_clock::now() - start >= kSlowChecks) {
      abortable = true;
      slow_checks_ = true;
      window_.SetConverting(true);
      window_.SetConvertCaption(texts::kAbortCaption);
    }
    show_progress();
    Pump();
    if (window_.Closing() && may_end()) return ended(Waited::kClosing);
    if (abortable && !window_.Converting() && may_end()) return ended(Waited::kAborted);
  }
}

void WorkerWait::Pump() {
  window_.PumpEvents();
  pumped_ = std::chrono::steady_clock::now();
}

void WorkerWait::EndSlowChecks() {
  if (!slow_checks_) return;
  slow_checks_ = false;
  window_.SetConverting(false);
  window_.SetConvertCaption(texts::kConvertCaption);
}

bool WaitForFolderFlush(Worker& worker, WindowPort& window) {
  bool told = false;
  while (!worker.WaitFor(kPumpInterval)) {
    if (window.Closing()) return false;
    if (!told && !window.Converting()) {
      told = true;
      window.SetStatus(texts::kConfirmingStatus);
    }
    window.PumpEvents();
  }
  return true;
}

}  // namespace hexloom

// SPDX-License-Identifier: MIT
#include "conversion/conv_bin_to_text.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "conversion/conversion_work.h"
#include "conversion/error_report.h"
#include "conversion/listed_files.h"
#include "conversion/path_resolution.h"
#include "conversion/program_texts.h"
#include "conversion/worker.h"
#include "core/dump_encoder.h"
#include "core/path_names.h"

namespace hexloom {
namespace {

using texts::kAbortCaption;
using texts::kAbortedStatus;
using texts::kConvertCaption;
using texts::kFailedStatus;
using texts::kFinishedStatus;

// How long the job waits for its worker before it runs the window's events
// again: far below what a person notices, and next to nothing in cost.
constexpr std::chrono::milliseconds kPumpInterval{10};

// Checks that take longer than this (a stalled network share) can be
// aborted: the button reads "中止" until they are done.
constexpr std::chrono::milliseconds kSlowChecks{300};

// The layout whose option is on; none on (an index out of range) means none.
BreakMode ModeFromOption(int option) {
  for (const LineLayout& layout : kLineLayouts) {
    if (static_cast<int>(layout.mode) == option) return layout.mode;
  }
  return BreakMode::kNone;
}

void ShowInformation(WindowPort& window, const std::string& prompt) {
  window.ShowMessage({.prompt = prompt, .icon = MessageIcon::kInformation});
}

// Worse outcomes rank higher; a batch ends with its worst.
int Severity(ConversionOutcome outcome) {
  switch (outcome) {
    case ConversionOutcome::kFinished:
      return 0;
    case ConversionOutcome::kDeclined:
      return 1;
    case ConversionOutcome::kRefused:
      return 2;
    case ConversionOutcome::kAborted:
      return 3;
    case ConversionOutcome::kUnconfirmed:
      return 4;
    case ConversionOutcome::kFailed:
      return 5;
  }
  return 5;
}

// What a batch of several files keeps: where it is, the standing answer to
// the overwrite question, the files that did not finish and why, and the
// directories whose flush it owes.
struct Batch {
  int file = 0;  // counted from 1
  int files = 0;
  std::string name;
  // The standing answer once Yes to All or No to All was given.
  std::optional<bool> replace_all;
  // Each file that did not finish: its name and the reason.
  std::vector<std::pair<std::string, std::string>> not_finished;
  // The directories whose hidden files were swept.
  std::vector<struct stat> swept;
  // The dumps made so far, which no later file of the batch may replace.
  std::vector<struct stat> made;
  // A directory's flush, and the names committed there since.
  struct OwedFlush {
    std::unique_ptr<DirectoryFlush> flush;
    struct stat directory;
    std::vector<std::string> names;
  };
  std::vector<OwedFlush> flushes;
  ConversionOutcome worst = ConversionOutcome::kFinished;

  void Record(const std::string& reason, ConversionOutcome outcome) {
    not_finished.emplace_back(name, reason);
    if (Severity(outcome) > Severity(worst)) worst = outcome;
  }
};

enum class Waited { kDone, kAborted, kClosing };

class Conversion {
 public:
  // Keeps the destination's path in `destination` for the error report.
  Conversion(WindowPort& window, std::string& destination)
      : window_(window), destination_(destination) {}

  ConversionOutcome Run() {
    const std::vector<std::string> names = window_.SelectedFileNames();
    if (names.empty()) return ConversionOutcome::kRefused;
    // Taken once: the lists and the layout may change while a batch runs.
    directory_ = window_.ListedDirectory();
    mode_ = ModeFromOption(window_.SelectedOption());
    if (names.size() == 1) return RunOne(names.front());
    return RunBatch(names);
  }

 private:
  // One file, exactly as the program has always converted one: its
  // refusals and the error report in boxes of their own.
  ConversionOutcome RunOne(const std::string& name) {
    const ConversionOutcome outcome = ConvertFile(name, nullptr);
    if (outcome == ConversionOutcome::kFinished) {
      window_.SetConvertCaption(kConvertCaption);
      window_.SetStatus(kFinishedStatus);
      window_.SetConverting(false);
      window_.RefreshFileList();
    }
    return outcome;
  }

  // Several files, one after another: refusals and errors are recorded and
  // the batch goes on; an abort stops it; one summary at the end. The
  // directories are flushed once each, at the end, before "終了".
  ConversionOutcome RunBatch(const std::vector<std::string>& names) {
    Batch batch;
    batch.files = static_cast<int>(names.size());
    window_.SetConverting(true);
    window_.SetConvertCaption(kAbortCaption);
    bool aborted = false;
    for (const std::string& name : names) {
      ++batch.file;
      batch.name = name;
      if (aborted) {
        batch.Record(kAbortedStatus, ConversionOutcome::kAborted);
        continue;
      }
      try {
        const ConversionOutcome outcome = ConvertFile(name, &batch);
        if (outcome == ConversionOutcome::kAborted) {
          aborted = true;
          batch.Record(kAbortedStatus, outcome);
        } else if (outcome == ConversionOutcome::kDeclined) {
          batch.Record(texts::kDeclinedReason, outcome);
        }
      } catch (...) {
        batch.Record(FormatErrorReport(DescribeCurrentException()), ConversionOutcome::kFailed);
      }
      // Also a 中止 that came while a file was taking its name.
      if (window_.Closing() || !window_.Converting()) aborted = true;
    }
    FlushDirectories(batch);
    window_.SetConvertCaption(kConvertCaption);
    window_.SetConverting(false);
    window_.RefreshFileList();
    window_.SetStatus(aborted                      ? kAbortedStatus
                      : batch.not_finished.empty() ? kFinishedStatus
                                                   : kFailedStatus);
    if (!batch.not_finished.empty() && !window_.Closing()) ShowSummary(batch);
    return batch.worst;
  }

  // Converts `name` from the listed directory: alone (no batch) with its
  // own messages and status, in a batch as one of several. Throws for the
  // error report.
  ConversionOutcome ConvertFile(const std::string& name, Batch* batch) {
    const std::string source = AddPathMark(directory_) + name;
    destination_ = RemoveExtension(source) + ".bin";
    const auto refuse = [&](const char* message) {
      if (batch == nullptr) {
        ShowInformation(window_, message);
      } else {
        batch->Record(message, ConversionOutcome::kRefused);
      }
      return ConversionOutcome::kRefused;
    };
    if (ToLowerAscii(GetExtension(source)) == "bin") return refuse(texts::kBinRefused);
    if (IsHiddenName(name)) return refuse(texts::kNoSuchFile);  // the file list does not show it

    // The answer applies to what is there when it is given: after a Yes
    // everything is looked at again, and a file other than the one agreed
    // to is asked about again.
    std::optional<struct stat> agreed;
    std::shared_ptr<Prepared> found;
    for (;;) {
      found = std::make_shared<Prepared>();
      const std::string& destination = destination_;
      const Waited checked = Wait(
          [found, source, destination] { Prepare(*found, source, destination); }, nullptr, batch);
      if (slow_checks_) {
        // Slow checks made the button "中止" for a while; they are over.
        slow_checks_ = false;
        window_.SetConverting(false);
        window_.SetConvertCaption(kConvertCaption);
      }
      if (checked != Waited::kDone) {
        if (checked == Waited::kAborted && batch == nullptr) window_.SetStatus(kAbortedStatus);
        return ConversionOutcome::kAborted;
      }
      if (!found->source || found->source->Length() == 0) return refuse(texts::kNoSuchFile);
      // Through a link or a second name, the dump would overwrite its source.
      if (found->same_file) return refuse(texts::kSameFileRefused);
      const Destination& there = *found->destination;
      if (batch != nullptr && there.exists() &&
          std::any_of(batch->made.begin(), batch->made.end(),
                      [&](const struct stat& made) { return SameEntry(made, there.status()); })) {
        return refuse(texts::kMadeByBatchReason);
      }
      if (!there.exists() || (agreed && SameEntry(*agreed, there.status()))) break;
      if (!MayReplace(found->replaced, batch)) return ConversionOutcome::kDeclined;
      agreed = there.status();
    }

    const auto work =
        std::make_shared<Work>(std::move(*found), mode_, window_.HighDigit(), window_.LowDigit());
    found.reset();
    if (batch == nullptr) {
      window_.SetConverting(true);
      window_.SetConvertCaption(kAbortCaption);
    }
    // Hidden files that killed conversions left in the dump's directory go
    // first; a batch sweeps each directory once.
    bool sweep = true;
    if (batch != nullptr) {
      const struct stat& directory = work->destination().directory_status();
      sweep = std::none_of(batch->swept.begin(), batch->swept.end(),
                           [&](const struct stat& swept) { return SameEntry(swept, directory); });
      if (sweep) batch->swept.push_back(directory);
    }
    const bool flush_later = batch != nullptr;
    const auto made = std::make_shared<struct stat>();
    const auto task = [work, sweep, flush_later, made] {
      if (sweep) work->destination().SweepHiddenFiles();
      work->Run(flush_later);
      if (work->flush()) ::fstat(work->flush()->file(), made.get());
    };
    switch (Wait(task, work.get(), batch)) {
      case Waited::kDone:
        break;
      case Waited::kAborted:
      case Waited::kClosing:
        if (batch == nullptr) {
          window_.SetStatus(kAbortedStatus);
          window_.SetConvertCaption(kConvertCaption);
        }
        return ConversionOutcome::kAborted;
    }
    if (batch != nullptr && work->flush()) {
      batch->made.push_back(*made);
      KeepFlush(*batch, std::move(work->flush()), work->destination().directory_status(), name);
    }
    return ConversionOutcome::kFinished;
  }

  // Asks whether to replace the existing dump; in a batch, with the
  // answers for all, or not at all once one was given.
  bool MayReplace(const ReplacedFile& replaced, Batch* batch) {
    if (batch != nullptr && batch->replace_all) return *batch->replace_all;
    std::string prompt = texts::kDestinationBefore + destination_;
    if (!replaced.link_target.empty()) {
      prompt += texts::kLinkTargetBefore + replaced.link_target + texts::kNoteAfter;
    }
    if (!replaced.owner.empty()) prompt += texts::kOwnerBefore + replaced.owner + texts::kNoteAfter;
    const Message question{
        .prompt = prompt + texts::kOverwriteAfter,
        .icon = MessageIcon::kQuestion,
        .buttons = batch == nullptr ? MessageButtons::kYesNo : MessageButtons::kYesNoToAll,
        .second_button_default = true,
        .title = texts::kOverwriteTitle};
    switch (window_.ShowMessage(question)) {
      case MessageAnswer::kYesToAll:
        batch->replace_all = true;
        return true;
      case MessageAnswer::kNoToAll:
        batch->replace_all = false;
        return false;
      case MessageAnswer::kYes:
        return true;
      default:
        return false;
    }
  }

  // The batch flushes each directory once: a second name in one it owes a
  // flush already joins that flush.
  static void KeepFlush(Batch& batch, std::unique_ptr<DirectoryFlush> flush,
                        const struct stat& directory, const std::string& name) {
    for (Batch::OwedFlush& owed : batch.flushes) {
      if (SameEntry(owed.directory, directory)) {
        owed.names.push_back(name);
        return;
      }
    }
    batch.flushes.push_back({std::move(flush), directory, {name}});
  }

  // Flushes the directories the batch owes, on a worker of their own (the
  // batch's may still hold a task it stopped waiting for), and records the
  // names whose flush failed. The dumps have their names: neither 中止 nor
  // closing the window ends this wait.
  void FlushDirectories(Batch& batch) {
    if (batch.flushes.empty()) return;
    const auto owed = std::make_shared<std::vector<Batch::OwedFlush>>(std::move(batch.flushes));
    const auto failed = std::make_shared<std::vector<std::pair<std::size_t, std::error_code>>>();
    Worker flusher;
    flusher.Run([owed, failed] {
      for (std::size_t k = 0; k < owed->size(); ++k) {
        try {
          (*owed)[k].flush->Run();
        } catch (const NotConfirmedError& error) {
          failed->emplace_back(k, error.code());
        }
      }
    });
    while (!flusher.WaitFor(kPumpInterval)) window_.PumpEvents();
    flusher.RethrowFailure();
    for (const auto& [k, code] : *failed) {
      const std::string reason = std::string(texts::kNotConfirmedReason) +
                                 FormatErrorReport({code.value(), code.message()});
      for (const std::string& name : (*owed)[k].names) {
        batch.name = name;
        batch.Record(reason, ConversionOutcome::kUnconfirmed);
      }
    }
  }

  // One box for the files that did not finish, grouped by reason in the
  // order the reasons first came, so that it stays readable with hundreds.
  void ShowSummary(const Batch& batch) {
    std::vector<std::string> reasons;
    std::map<std::string, std::vector<std::string>> names;
    for (const auto& [name, reason] : batch.not_finished) {
      if (!names.contains(reason)) reasons.push_back(reason);
      names[reason].push_back(name);
    }
    std::string prompt = texts::kSummaryIntro;
    for (const std::string& reason : reasons) {
      const std::vector<std::string>& group = names[reason];
      prompt += "\r\n\r\n" + reason + texts::kSummaryCountBefore + std::to_string(group.size()) +
                texts::kSummaryCountAfter;
      const std::size_t shown =
          std::min(group.size(), static_cast<std::size_t>(texts::kSummaryNamesPerReason));
      for (std::size_t k = 0; k < shown; ++k) prompt += "\r\n  " + group[k];
      if (group.size() > shown) {
        prompt += "\r\n  " + std::string(texts::kSummaryMoreBefore) +
                  std::to_string(group.size() - shown) + texts::kSummaryMoreAfter;
      }
    }
    ShowInformation(window_, prompt);
  }

  // Runs `task` on the worker and waits for it, running the window's events
  // at display pace. With `work`, shows its progress, and ends the wait at
  // once on an abort until the new text begins to take the dump's name.
  // Slow checks of a single file (neither `work` nor `batch`) become
  // abortable once they take longer than kSlowChecks.
  Waited Wait(std::function<void()> task, Work* work, const Batch* batch) {
    worker_.Run(std::move(task));
    std::optional<std::int32_t> shown;
    const auto start = std::chrono::steady_clock::now();
    bool abortable = work != nullptr || batch != nullptr;
    for (;;) {
      if (worker_.WaitFor(kPumpInterval)) {
        worker_.RethrowFailure();
        return Waited::kDone;
      }
      if (!abortable && std::chrono::steady_clock::now() - start >= kSlowChecks) {
        abortable = true;
        slow_checks_ = true;
        window_.SetConverting(true);
        window_.SetConvertCaption(kAbortCaption);
      }
      if (work != nullptr && shown != work->done()) {
        shown = work->done();
        Progress progress;
        progress.done = *shown;
        progress.total = work->total();
        if (batch != nullptr) {
          progress.file = batch->file;
          progress.files = batch->files;
          progress.name = batch->name;
        }
        window_.ShowProgress(progress);
      }
      window_.PumpEvents();
      // Once the new text is taking the dump's name, the conversion ends as
      // it would have: the window closes after it.
      if (window_.Closing() && (work == nullptr || work->gate().Abort())) {
        return Waited::kClosing;
      }
      if (abortable && !window_.Converting() && (work == nullptr || work->gate().Abort())) {
        return Waited::kAborted;
      }
    }
  }

  WindowPort& window_;
  std::string& destination_;
  std::string directory_;  // the listed directory, when the conversion began
  BreakMode mode_ = BreakMode::kNone;
  Worker worker_;
  bool slow_checks_ = false;  // the checks have made the button "中止"
};

void ReportFailure(WindowPort& window, const std::string& prompt) {
  window.ShowMessage({.prompt = prompt});
  window.SetConverting(false);
  window.SetConvertCaption(kConvertCaption);
  window.SetStatus(kFailedStatus);
}

}  // namespace

ConversionOutcome ConvBinToText(WindowPort& window) {
  std::string destination;
  try {
    return Conversion(window, destination).Run();
  } catch (const NotConfirmedError& error) {
    const ErrorReport report{error.code().value(), error.code().message()};
    ReportFailure(window, texts::kDestinationBefore + destination + texts::kNotConfirmedAfter +
                              FormatErrorReport(report));
    window.RefreshFileList();  // the new name is there
    return ConversionOutcome::kUnconfirmed;
  } catch (...) {
    // The buffers are already released here, or go with the worker.
    ReportFailure(window, FormatErrorReport(DescribeCurrentException()));
    return ConversionOutcome::kFailed;
  }
}

}  // namespace hexloom

// SPDX-License-Identifier: MIT
#include "conversion/conv_bin_to_text.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "conversion/conversion_work.h"
#include "conversion/program_sentences.h"
#include "conversion/program_texts.h"
#include "conversion/worker.h"
#include "core/dump_encoder.h"
#include "core/path_names.h"
#include "files/error_report.h"
#include "files/io_sizes.h"
#include "files/listed_files.h"
#include "files/path_resolution.h"
#include "files/system_calls.h"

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
  // Each dump that was a link to an existing file, which was replaced: the
  // dump's path and where the link led.
  std::vector<std::pair<std::string, std::string>> through_links;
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
  // Written texts waiting for their group's commit, in the list's order.
  struct Pending {
    std::shared_ptr<Work> work;
    std::string name;
  };
  std::vector<Pending> group;
  std::int64_t group_text = 0;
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
          DropGroup(batch);
          batch.Record(kAbortedStatus, outcome);
        } else if (outcome == ConversionOutcome::kDeclined) {
          batch.Record(texts::kDeclinedReason, outcome);
        }
      } catch (...) {
        batch.Record(FormatErrorReport(DescribeCurrentException()), ConversionOutcome::kFailed);
      }
      // Also a 中止 that came while a file was taking its name.
      if (window_.Closing() || !window_.Converting()) aborted = true;
      if (aborted) DropGroup(batch);
    }
    if (!aborted && !CommitGroup(batch)) aborted = true;
    // A window that closed before the disk confirmed the names: never "終了",
    // and a stop to whoever ran the batch.
    if (!FlushDirectories(batch)) {
      aborted = true;
      if (Severity(batch.worst) < Severity(ConversionOutcome::kAborted)) {
        batch.worst = ConversionOutcome::kAborted;
      }
    }
    window_.SetConvertCaption(kConvertCaption);
    window_.SetConverting(false);
    window_.RefreshFileList();
    window_.SetStatus(aborted                      ? kAbortedStatus
                      : batch.not_finished.empty() ? kFinishedStatus
                                                   : kFailedStatus);
    if ((!batch.not_finished.empty() || !batch.through_links.empty()) && !window_.Closing()) {
      ShowSummary(batch);
    }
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

    // The answer applies to what is there when it is given, and at the
    // commit: a file other than the one agreed to is asked about again, and
    // then the conversion runs again; a batch refuses it.
    for (;;) {
      const std::optional<ConversionOutcome> outcome = ConvertOnce(source, name, batch, refuse);
      if (outcome) return *outcome;
      if (batch != nullptr) return refuse(texts::kNameTakenReason);
      window_.SetConverting(false);
      window_.SetConvertCaption(kConvertCaption);
    }
  }

  // One conversion of `source` after the question; nothing when another
  // file took the dump's name at the commit.
  std::optional<ConversionOutcome> ConvertOnce(
      const std::string& source, const std::string& name, Batch* batch,
      const std::function<ConversionOutcome(const char*)>& refuse) {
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
      // A dump still waiting in the group is committed first, and then
      // refused as one the batch made.
      if (batch != nullptr &&
          std::any_of(batch->group.begin(), batch->group.end(), [&](const Batch::Pending& p) {
            const Destination& pending = p.work->destination();
            return pending.name() == there.name() &&
                   SameEntry(pending.directory_status(), there.directory_status());
          })) {
        if (!CommitGroup(*batch)) return ConversionOutcome::kAborted;
        continue;
      }
      if (batch != nullptr && there.exists() &&
          std::any_of(batch->made.begin(), batch->made.end(),
                      [&](const struct stat& made) { return SameEntry(made, there.status()); })) {
        return refuse(texts::kMadeByBatchReason);
      }
      if (!there.exists() || (agreed && SameEntry(*agreed, there.status()))) break;
      if (!MayReplace(found->replaced, batch)) return ConversionOutcome::kDeclined;
      agreed = there.status();
    }

    // Replacing the file a link leads to, which the summary names.
    const std::string link_target = agreed ? found->replaced.link_target : std::string();
    const auto work =
        std::make_shared<Work>(std::move(*found), mode_, window_.HighDigit(), window_.LowDigit());
    found.reset();
    // A text that would not fit the group waits for no other: the group
    // before it is committed first.
    const std::int64_t text_size = DumpSize(work->total(), mode_);
    if (batch != nullptr && batch->group_text + text_size > kGroupText && !CommitGroup(*batch)) {
      return ConversionOutcome::kAborted;
    }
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
    const bool in_batch = batch != nullptr;
    const auto written = std::make_shared<bool>(false);
    const auto task = [work, sweep, in_batch, written] {
      if (sweep) work->destination().SweepHiddenFiles();
      if (in_batch) {
        *written = work->Write();
      } else {
        work->Run();
      }
    };
    Waited waited = Waited::kDone;
    try {
      waited = Wait(task, work.get(), batch);
    } catch (const NameTakenError&) {
      return std::nullopt;
    }
    switch (waited) {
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
    if (batch != nullptr && *written) {
      batch->group.push_back({work, name});
      batch->group_text += text_size;
      // An abort here shows in the window, and CommitGroup has recorded
      // what it did to this file.
      if (batch->group.size() >= kGroupFiles || batch->group_text >= kGroupText) {
        CommitGroup(*batch);
      }
    }
    if (batch != nullptr && !link_target.empty()) {
      batch->through_links.emplace_back(destination_, link_target);
    }
    return ConversionOutcome::kFinished;
  }

  // Commits the group's texts: flushed together (one syncfs where they
  // share a file system, which reports write errors since Linux 5.8),
  // then each given its name. 中止 before a text begins to take its name
  // drops it; one already taking it finishes. False when aborted.
  bool CommitGroup(Batch& batch) {
    if (batch.group.empty()) return true;
    const auto group = std::make_shared<std::vector<Batch::Pending>>(std::move(batch.group));
    batch.group.clear();
    batch.group_text = 0;
    const std::size_t count = group->size();
    const auto failures = std::make_shared<std::vector<std::exception_ptr>>(count);
    const auto named = std::make_shared<std::vector<bool>>(count, false);
    const auto made = std::make_shared<std::vector<struct stat>>(count);
    const auto task = [group, failures, named, made] {
      const std::size_t n = group->size();
      bool one_file_system = n > 1;
      struct stat first {};
      for (std::size_t k = 0; k < n && one_file_system; ++k) {
        struct stat info {};
        one_file_system = ::fstat((*group)[k].work->text_file(), &info) == 0 &&
                          (k == 0 || info.st_dev == first.st_dev);
        if (k == 0) first = info;
      }
      bool flushed = false;
      if (one_file_system) {
        if (sys::SyncTexts((*group)[0].work->text_file()) != 0) {
          const int error = errno;
          for (auto& failure : *failures) {
            failure = std::make_exception_ptr(std::system_error(error, std::generic_category()));
          }
          return;
        }
        flushed = true;
      }
      for (std::size_t k = 0; k < n; ++k) {
        try {
          (*group)[k].work->FlushText(flushed);
        } catch (...) {
          (*failures)[k] = std::current_exception();
        }
      }
      for (std::size_t k = 0; k < n; ++k) {
        if ((*failures)[k]) continue;
        try {
          Work& work = *(*group)[k].work;
          (*named)[k] = work.TakeName();
          if ((*named)[k]) ::fstat(work.flush()->file(), &(*made)[k]);
        } catch (...) {
          (*failures)[k] = std::current_exception();
        }
      }
    };
    const Waited waited = Wait(task, nullptr, &batch, group.get());
    const std::string current = batch.name;
    for (std::size_t k = 0; k < count; ++k) {
      Batch::Pending& pending = (*group)[k];
      batch.name = pending.name;
      if (waited == Waited::kDone && (*named)[k]) {
        batch.made.push_back((*made)[k]);
        KeepFlush(batch, std::move(pending.work->flush()),
                  pending.work->destination().directory_status(), pending.name);
      } else if (waited == Waited::kDone && (*failures)[k]) {
        try {
          std::rethrow_exception((*failures)[k]);
        } catch (const NameTakenError&) {
          // Another program's file took the name: a batch does not ask.
          batch.Record(texts::kNameTakenReason, ConversionOutcome::kRefused);
        } catch (...) {
          batch.Record(FormatErrorReport(DescribeCurrentException()), ConversionOutcome::kFailed);
        }
      } else {
        batch.Record(kAbortedStatus, ConversionOutcome::kAborted);
      }
    }
    batch.name = current;
    return waited == Waited::kDone && window_.Converting() && !window_.Closing();
  }

  // After an abort: the group's texts are dropped, never named.
  static void DropGroup(Batch& batch) {
    const std::string current = batch.name;
    for (const Batch::Pending& pending : batch.group) {
      batch.name = pending.name;
      batch.Record(kAbortedStatus, ConversionOutcome::kAborted);
    }
    batch.name = current;
    batch.group.clear();
    batch.group_text = 0;
  }

  // Asks whether to replace the existing dump; in a batch, with the
  // answers for all. An answer for all stands for what its question showed:
  // a dump whose question carries a note (a link's target, another user's
  // file) is still asked about on its own after "全てはい"; after "全ていいえ"
  // nothing is replaced, so it is not.
  bool MayReplace(const ReplacedFile& replaced, Batch* batch) {
    const bool noted = !replaced.link_target.empty() || !replaced.owner.empty();
    if (batch != nullptr && batch->replace_all && !(*batch->replace_all && noted)) {
      return *batch->replace_all;
    }
    const Message question{
        .prompt = texts::OverwriteQuestion(destination_, replaced.link_target, replaced.owner),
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
  // names whose flush failed. The dumps have their names, and the flush is
  // what "終了" promises: 中止 only says what the batch waits for. A closing
  // window stops waiting at once and leaves the flush to its worker, so that
  // a share that stalls now never keeps the program from ending.
  // False when the window closed before the flush came back.
  bool FlushDirectories(Batch& batch) {
    if (batch.flushes.empty()) return true;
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
    bool told = false;
    while (!flusher.WaitFor(kPumpInterval)) {
      if (window_.Closing()) return false;
      if (!told && !window_.Converting()) {
        told = true;
        window_.SetStatus(texts::kConfirmingStatus);
      }
      window_.PumpEvents();
    }
    flusher.RethrowFailure();
    for (const auto& [k, code] : *failed) {
      const std::string reason = texts::NotConfirmedReason({code.value(), code.message()});
      for (const std::string& name : (*owed)[k].names) {
        batch.name = name;
        batch.Record(reason, ConversionOutcome::kUnconfirmed);
      }
    }
    return true;
  }

  // One box for the files that did not finish, and the dumps that
  // replaced the file a link led to.
  void ShowSummary(const Batch& batch) {
    ShowInformation(window_, texts::Summary(batch.not_finished, batch.through_links));
  }

  // Runs `task` on the worker and waits for it, running the window's events
  // at display pace. With `work`, shows its progress, and ends the wait at
  // once on an abort until the new text begins to take the dump's name.
  // Slow checks of a single file (neither `work` nor `batch`) become
  // abortable once they take longer than kSlowChecks.
  // With `group`, an abort drops each of its texts that has not begun to
  // take its name, and ends the wait once none is taking one.
  Waited Wait(std::function<void()> task, Work* work, const Batch* batch,
              const std::vector<Batch::Pending>* group = nullptr) {
    worker_.Run(std::move(task));
    std::optional<std::int64_t> shown;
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
      const auto may_end = [&] {
        if (work != nullptr) return work->gate().Abort();
        bool none_naming = true;
        if (group != nullptr) {
          for (const Batch::Pending& pending : *group) {
            none_naming = pending.work->gate().Abort() && none_naming;
          }
        }
        return none_naming;
      };
      if (window_.Closing() && may_end()) return Waited::kClosing;
      if (abortable && !window_.Converting() && may_end()) return Waited::kAborted;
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
    ReportFailure(window, texts::NotConfirmedReport(destination, report));
    window.RefreshFileList();  // the new name is there
    return ConversionOutcome::kUnconfirmed;
  } catch (...) {
    // The buffers are already released here, or go with the worker.
    ReportFailure(window, FormatErrorReport(DescribeCurrentException()));
    return ConversionOutcome::kFailed;
  }
}

}  // namespace hexloom

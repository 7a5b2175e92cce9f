// SPDX-License-Identifier: MIT
#include "conversion/conv_bin_to_text.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "conversion/batch_commits.h"
#include "conversion/batch_tally.h"
#include "conversion/conversion_work.h"
#include "conversion/job_end.h"
#include "conversion/program_sentences.h"
#include "conversion/program_texts.h"
#include "conversion/worker_wait.h"
#include "core/dump_encoder.h"
#include "core/path_names.h"
#include "files/descriptor.h"
#include "files/error_report.h"
#include "files/hidden_files.h"
#include "files/listed_files.h"
#include "files/path_resolution.h"

namespace hexloom {
namespace {

// The layout whose option is on; none on (an index out of range) means none.
BreakMode ModeFromOption(int option) {
  for (const LineLayout& layout : kLineLayouts) {
    if (static_cast<int>(layout.mode) == option) return layout.mode;
  }
  return BreakMode::kNone;
}

FileResult Refused(const char* reason) {
  return {.outcome = ConversionOutcome::kRefused, .reason = reason};
}

FileResult Aborted(bool writing, Waited waited) {
  return {.outcome = ConversionOutcome::kAborted,
          .reason = texts::kAbortedStatus,
          .writing = writing,
          .closing = waited == Waited::kClosing};
}

// What a batch of several files keeps beyond its tally: the standing answer
// to the overwrite question, the directories it swept, and its commits.
struct Batch {
  Batch(WindowPort& window, WorkerWait& worker, const std::string& directory)
      : folder(std::make_shared<BatchFolder>(directory)),
        commits(window, worker, tally),
        worker_(worker) {}
  // What it holds open goes on the worker, however the batch ends.
  ~Batch() {
    worker_.Discard(std::move(next_look));
    worker_.Discard(std::move(folder));
  }
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  // Where its files are looked up, on the worker: the listed folder, walked
  // once.
  std::shared_ptr<BatchFolder> folder;
  BatchTally tally;
  // The standing answer once Yes to All or No to All was given.
  std::optional<bool> replace_all;
  // The directories whose hidden files were swept.
  std::vector<struct stat> swept;
  BatchCommits commits;

  // The next file's first look (what Prepare finds), taken by the worker
  // right after this file's text is written: one hand-over a file, not two.
  struct Look {
    std::string source;
    std::string destination;
    // The batch's commits when it was taken: a group committed since (when
    // this file's text filled it) may have put a dump in its way.
    int commits = 0;
    std::shared_ptr<Prepared> found = std::make_shared<Prepared>();
    std::exception_ptr failure;
  };
  // The name after the one being converted, if any.
  std::string next_name;
  // The look taken for it, once its file's task has ended.
  std::shared_ptr<Look> next_look;

  // Whether the batch sweeps `directory`: each once.
  bool Sweeps(const struct stat& directory) {
    if (std::any_of(swept.begin(), swept.end(),
                    [&](const struct stat& done) { return SameEntry(done, directory); })) {
      return false;
    }
    swept.push_back(directory);
    return true;
  }

 private:
  WorkerWait& worker_;
};

class Conversion {
 public:
  explicit Conversion(WindowPort& window) : window_(window), worker_(window) {}

  JobEnd Run() {
    const std::vector<std::string> names = window_.SelectedFileNames();
    if (names.empty()) return OneFileEnd(Refused(""));
    // Taken once: the lists and the layout may change while a batch runs.
    directory_ = window_.ListedDirectory();
    mode_ = ModeFromOption(window_.SelectedOption());
    if (names.size() == 1) return OneFileEnd(ConvertFile(names.front(), nullptr));
    return RunBatch(names);
  }

 private:
  // Several files, one after another: refusals and errors are recorded and
  // the batch goes on; an abort stops it; one summary at the end. The
  // directories are flushed once each, at the end, before "終了".
  JobEnd RunBatch(const std::vector<std::string>& names) {
    Batch batch(window_, worker_, directory_);
    BatchTally& tally = batch.tally;
    tally.files = static_cast<int>(names.size());
    window_.SetConverting(true);
    window_.SetConvertCaption(texts::kAbortCaption);
    bool aborted = false;
    for (std::size_t k = 0; k < names.size(); ++k) {
      const std::string& name = names[k];
      ++tally.file;
      tally.name = name;
      batch.next_name = k + 1 < names.size() ? names[k + 1] : std::string();
      if (aborted) {
        tally.Record(texts::kAbortedStatus, ConversionOutcome::kAborted);
        continue;
      }
      try {
        const FileResult result = ConvertFile(name, &batch);
        if (result.outcome == ConversionOutcome::kAborted) {
          aborted = true;
          batch.commits.Drop();
        }
        if (result.outcome != ConversionOutcome::kFinished) {
          tally.Record(result.reason, result.outcome);
        }
      } catch (...) {
        tally.Record(FormatErrorReport(DescribeCurrentException()), ConversionOutcome::kFailed);
      }
      // Also a 中止 that came while a file was taking its name.
      if (window_.Closing() || !window_.Converting()) aborted = true;
      if (aborted) batch.commits.Drop();
    }
    if (!aborted && !batch.commits.Commit()) aborted = true;
    // A window that closed before the disk confirmed the names: never "終了",
    // and a stop to whoever ran the batch.
    if (!batch.commits.FlushDirectories()) {
      aborted = true;
      tally.worst = WorseOf(tally.worst, ConversionOutcome::kAborted);
    }
    return BatchEnd(tally, aborted, window_.Closing());
  }

  // Converts `name` from the listed directory: alone (no batch), or in a
  // batch as one of several. Throws for the error report.
  FileResult ConvertFile(const std::string& name, Batch* batch) {
    const std::string source = SourceOf(name);
    const std::string destination = DumpOf(source);
    if (const std::optional<FileResult> refused = RefusedByName(name)) return *refused;

    // The answer applies to what is there when it is given, and at the
    // commit: a file other than the one agreed to is asked about again, and
    // then the conversion runs again; a batch refuses it.
    for (;;) {
      const std::optional<FileResult> result = ConvertOnce(source, destination, name, batch);
      if (result) return *result;
      if (batch != nullptr) return Refused(texts::kNameTakenReason);
      window_.SetConverting(false);
      window_.SetConvertCaption(texts::kConvertCaption);
    }
  }

  std::string SourceOf(const std::string& name) const { return AddPathMark(directory_) + name; }
  static std::string DumpOf(const std::string& source) { return RemoveExtension(source) + ".bin"; }

  // A file refused by its name alone, before anything is looked at.
  std::optional<FileResult> RefusedByName(const std::string& name) const {
    if (ToLowerAscii(GetExtension(SourceOf(name))) == "bin") return Refused(texts::kBinRefused);
    if (IsHiddenName(name)) return Refused(texts::kNoSuchFile);  // the file list does not show it
    return std::nullopt;
  }

  // The first look at `source` and its dump: the one the last file's task
  // took, if it was for them, or one taken now. Nothing when it was stopped.
  std::shared_ptr<Prepared> LookAt(const std::string& source, const std::string& destination,
                                   Batch* batch, bool first, Waited& waited) {
    waited = Waited::kDone;
    if (batch != nullptr) {
      std::shared_ptr<Batch::Look> look = std::exchange(batch->next_look, nullptr);
      const bool usable = first && look != nullptr && look->source == source &&
                          look->destination == destination &&
                          look->commits == batch->commits.commits();
      const std::exception_ptr failure = usable ? look->failure : nullptr;
      std::shared_ptr<Prepared> found = usable && !failure ? look->found : nullptr;
      worker_.Discard(std::move(look));
      if (failure) std::rethrow_exception(failure);
      if (found != nullptr) return found;
    }
    auto found = std::make_shared<Prepared>();
    std::shared_ptr<BatchFolder> folder = batch != nullptr ? batch->folder : nullptr;
    waited = worker_.Wait([found, source, destination,
                           folder] { Prepare(*found, source, destination, folder.get()); },
                          {.abortable = batch != nullptr});
    return waited == Waited::kDone ? found : nullptr;
  }

  // One conversion of `source` after the question; nothing when another
  // file took the dump's name at the commit.
  std::optional<FileResult> ConvertOnce(const std::string& source, const std::string& destination,
                                        const std::string& name, Batch* batch) {
    // The file the user agreed to replace, as the question found it and held
    // open from then on, so that a file written in its place cannot pass for
    // it by taking its inode number (and where a FUSE view holds only a
    // path, the number and time found tell).
    std::optional<struct stat> agreed;
    Holdings holdings(worker_);
    std::shared_ptr<Prepared>& found = holdings.found;
    for (bool first = true;; first = false) {
      Waited checked = Waited::kDone;
      worker_.Discard(std::move(found));
      found = LookAt(source, destination, batch, first, checked);
      if (checked != Waited::kDone) return Aborted(false, checked);
      if (!found->source || found->source->Length() == 0) return Refused(texts::kNoSuchFile);
      // Through a link or a second name, the dump would overwrite its source.
      if (found->same_file) return Refused(texts::kSameFileRefused);
      const ResolvedPath& there = *found->destination;
      // A dump still waiting in the group is committed first, and then
      // refused as one the batch made.
      if (batch != nullptr && batch->commits.Waiting(there)) {
        if (!batch->commits.Commit()) return Aborted(false, Waited::kAborted);
        continue;
      }
      if (batch != nullptr && batch->commits.Made(there)) {
        return Refused(texts::kMadeByBatchReason);
      }
      if (!there.exists ||
          (agreed && SameUnwritten(*agreed, there.info) && Holds(*holdings.held, there.info))) {
        break;
      }
      const std::optional<bool> standing = StandingAnswer(found->replaced, batch);
      if (!(standing ? *standing : MayReplace(destination, found->replaced, batch))) {
        return FileResult{.outcome = ConversionOutcome::kDeclined,
                          .reason = texts::kDeclinedReason};
      }
      agreed = there.info;
      // Nobody was asked, so no time passed: the dump just found is the one
      // agreed to, and the commit checks it is still there.
      if (standing) break;
      worker_.Discard(std::exchange(
          holdings.held, std::make_shared<Descriptor>(std::move(found->destination->entry))));
    }

    // Replacing the file a link leads to, which the summary names.
    const std::string link_target = agreed ? found->replaced.link_target : std::string();
    const std::shared_ptr<Work> work = holdings.work =
        std::make_shared<Work>(std::move(*found), mode_, window_.HighDigit(), window_.LowDigit());
    found.reset();
    // A dump too long for the size type fails here, before the button
    // changes.
    const std::int64_t text_size = DumpSize(work->total(), mode_);
    return batch != nullptr ? WriteInBatch(work, text_size, name, destination, link_target, *batch)
                            : ConvertAlone(work, destination);
  }

  // A single file's work, from the memory check to the directory flush;
  // nothing when another file took the dump's name.
  std::optional<FileResult> ConvertAlone(const std::shared_ptr<Work>& work,
                                         const std::string& destination) {
    window_.SetConverting(true);
    window_.SetConvertCaption(texts::kAbortCaption);
    // Hidden files that killed conversions left in the dump's directory go
    // first.
    const auto task = [work] {
      SweepAbandonedHiddenFiles(work->destination().directory.get());
      work->Run(/*flush_later=*/true);
    };
    Watched what;
    what.work = work.get();
    what.gates.push_back(&work->gate());
    Waited waited = Waited::kDone;
    try {
      waited = worker_.Wait(task, what);
    } catch (const NameTakenError&) {
      return std::nullopt;
    } catch (const NotConfirmedError& error) {
      throw DumpNotConfirmedError(error, destination);
    }
    if (waited != Waited::kDone) return Aborted(true, waited);
    if (!FlushFolder(work->flush(), destination)) return Aborted(false, Waited::kClosing);
    return FileResult{};
  }

  // A single dump's folder flushed, on a worker of its own; false when the
  // window closed first: never "終了", and a stop to whoever ran it.
  bool FlushFolder(std::unique_ptr<DirectoryFlush>& flush, const std::string& destination) {
    if (flush == nullptr) return true;
    std::shared_ptr<const DirectoryFlush> owned = std::move(flush);
    Worker flusher;
    flusher.Run([owned] { owned->Run(); });
    const bool flushed = WaitForFolderFlush(flusher, window_);
    flusher.Discard(std::move(owned));
    if (!flushed) return false;
    try {
      flusher.RethrowFailure();
    } catch (const NotConfirmedError& error) {
      throw DumpNotConfirmedError(error, destination);
    }
    return true;
  }

  // A batch's file written, its text left to the group's commit; nothing
  // when another file took the dump's name.
  std::optional<FileResult> WriteInBatch(const std::shared_ptr<Work>& work, std::int64_t text_size,
                                         const std::string& name, const std::string& destination,
                                         const std::string& link_target, Batch& batch) {
    // A text that would not fit the group waits for no other: the group
    // before it is committed first.
    if (batch.commits.Overflows(text_size) && !batch.commits.Commit()) {
      return Aborted(false, Waited::kAborted);
    }
    // A batch sweeps each directory once.
    const bool sweep = batch.Sweeps(work->destination().directory_info);
    const auto written = std::make_shared<bool>(false);
    std::shared_ptr<Batch::Look> look;
    if (!batch.next_name.empty() && !RefusedByName(batch.next_name)) {
      look = std::make_shared<Batch::Look>();
      look->source = SourceOf(batch.next_name);
      look->destination = DumpOf(look->source);
      look->commits = batch.commits.commits();
    }
    const auto task = [work, sweep, written, look, folder = batch.folder] {
      if (sweep) SweepAbandonedHiddenFiles(work->destination().directory.get());
      *written = work->Write();
      if (look == nullptr || !*written) return;
      // Its failure is the next file's, reported when that file's turn comes.
      try {
        Prepare(*look->found, look->source, look->destination, folder.get());
      } catch (...) {
        look->failure = std::current_exception();
      }
    };
    const Watched what{.work = work.get(), .place = batch.tally.Place(), .gates = {&work->gate()}};
    Waited waited = Waited::kDone;
    try {
      waited = worker_.Wait(task, what);
    } catch (const NameTakenError&) {
      worker_.Discard(std::move(look));
      return std::nullopt;
    }
    if (waited != Waited::kDone || !*written) worker_.Discard(std::move(look));
    if (waited != Waited::kDone) return Aborted(true, waited);
    if (*written) {
      batch.next_look = std::move(look);
      // Named in the summary only once the text has replaced the link's file.
      batch.commits.Add(work, name, text_size, {destination, link_target});
    }
    return FileResult{};
  }

  // The answer for all that stands for the dump `replaced`, if any. It
  // stands for what its question showed: a dump whose question carries a
  // note (a link's target, another user's file) is still asked about on its
  // own after "全てはい"; after "全ていいえ" nothing is replaced, so it is not.
  static std::optional<bool> StandingAnswer(const ReplacedFile& replaced, const Batch* batch) {
    const bool noted = !replaced.link_target.empty() || !replaced.owner.empty();
    if (batch != nullptr && batch->replace_all && !(*batch->replace_all && noted)) {
      return batch->replace_all;
    }
    return std::nullopt;
  }

  // Asks whether to replace the existing dump; in a batch, with the
  // answers for all.
  bool MayReplace(const std::string& destination, const ReplacedFile& replaced, Batch* batch) {
    const Message question{
        .prompt = texts::OverwriteQuestion(destination, replaced.link_target, replaced.owner),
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

  // What one file's conversion holds open, let go of on the worker however
  // the conversion ends.
  struct Holdings {
    explicit Holdings(WorkerWait& on) : worker(on) {}
    ~Holdings() {
      worker.Discard(std::move(found));
      worker.Discard(std::move(held));
      worker.Discard(std::move(work));
    }
    Holdings(const Holdings&) = delete;
    Holdings& operator=(const Holdings&) = delete;

    WorkerWait& worker;
    std::shared_ptr<Prepared> found;
    std::shared_ptr<Descriptor> held = std::make_shared<Descriptor>();
    std::shared_ptr<Work> work;
  };

  WindowPort& window_;
  WorkerWait worker_;
  std::string directory_;  // the listed directory, when the conversion began
  BreakMode mode_ = BreakMode::kNone;
};

}  // namespace

ConversionOutcome ConvBinToText(WindowPort& window) {
  JobEnd end;
  try {
    end = Conversion(window).Run();
  } catch (const DumpNotConfirmedError& error) {
    end = NotConfirmedEnd(error.dump(), {error.code().value(), error.code().message()});
  } catch (...) {
    // The buffers are already released here, or go with the worker.
    end = FailedEnd(DescribeCurrentException());
  }
  return ShowJobEnd(window, end);
}

}  // namespace hexloom

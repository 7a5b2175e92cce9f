// SPDX-License-Identifier: MIT
#include "conversion/batch_commits.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <exception>
#include <system_error>
#include <utility>

#include "conversion/program_sentences.h"
#include "conversion/program_texts.h"
#include "files/error_report.h"
#include "files/path_resolution.h"
#include "files/system_calls.h"

namespace hexloom {

// Gathers written texts in group_, commits them through the worker and notes in the tally what did
// not finish. Add queues a text; Commit moves the whole group into a task that flushes the texts
// before naming any, then reads the results back. Each named text leaves its device and inode in
// made_ and its directory's flush in flushes_. FlushDirectories runs those flushes, so it belongs
// after the last Commit; Drop empties a group that is not to be committed.
bool BatchCommits::Waiting(const ResolvedPath& there) const {
  return std::any_of(group_.begin(), group_.end(), [&](const Pending& p) {
    const ResolvedPath& pending = p.work->destination();
    return pending.name == there.name && SameEntry(pending.directory_info, there.directory_info);
  });
}

// Goes by device and inode, so another path to the same file matches too; info is consulted only
// for an existing file.
bool BatchCommits::Made(const ResolvedPath& there) const {
  return there.exists && made_.contains({there.info.st_dev, there.info.st_ino});
}

// The limits are tested with the text already in, so a text larger than kGroupText is still
// accepted and committed at once. Only asking Overflows first keeps the sum within the limit.
void BatchCommits::Add(std::shared_ptr<Work> work, const std::string& name, std::int64_t text_size,
                       texts::NamedNote through_link) {
  group_.push_back({std::move(work), name, std::move(through_link)});
  group_text_ += text_size;
  // An abort here shows in the window, and Commit has recorded what it did
  // to this file.
  if (group_.size() >= kGroupFiles || group_text_ >= kGroupText) Commit();
}

bool BatchCommits::Commit() {
  if (group_.empty()) return true;
  ++commits_;
  // The task can outlast this call when the wait ends early, so it shares ownership of all it
  // touches and captures neither this nor locals by reference.
  auto group = std::make_shared<std::vector<Pending>>(std::move(group_));
  group_.clear();
  group_text_ = 0;
  const std::size_t count = group->size();
  const auto failures = std::make_shared<std::vector<std::exception_ptr>>(count);
  const auto named = std::make_shared<std::vector<bool>>(count, false);
  const auto made = std::make_shared<std::vector<struct stat>>(count);
  const auto task = [group, failures, named, made] {
    const std::size_t n = group->size();
    // A lone text, a failed fstat or a second device leads to separate flushes, since one syncfs
    // covers a single file system.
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
        // Saved at once, because building the exceptions may change errno. The error names no
        // file, so every text of the group fails with it.
        const int error = errno;
        for (auto& failure : *failures) {
          failure = std::make_exception_ptr(std::system_error(error, std::generic_category()));
        }
        // Gone before the job hears of it, as a text's own failed step.
        for (Pending& pending : *group) pending.work->DropText();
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
    // Starts only after the flush loop has ended, so no text takes its name unflushed; one failed
    // flush does not hold back the others.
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
  Watched what{.place = tally_.Place()};
  for (Pending& pending : *group) what.gates.push_back(&pending.work->gate());
  const Waited waited = worker_.Wait(task, what);
  for (std::size_t k = 0; k < count; ++k) {
    Pending& pending = (*group)[k];
    // The wait's result is tested first: unless it is kDone, the task may still be writing these
    // vectors.
    if (waited == Waited::kDone && (*named)[k]) {
      made_.insert({(*made)[k].st_dev, (*made)[k].st_ino});
      if (!pending.through_link.second.empty()) {
        tally_.through_links.push_back(std::move(pending.through_link));
      }
      KeepFlush(std::move(pending.work->flush()), pending.work->destination().directory_info,
                pending.name);
    } else if (waited == Waited::kDone && (*failures)[k]) {
      try {
        std::rethrow_exception((*failures)[k]);
      } catch (const NameTakenError&) {
        // Another program's file took the name: a batch does not ask.
        tally_.RecordFor(pending.name, texts::kNameTakenReason, ConversionOutcome::kRefused);
      } catch (...) {
        tally_.RecordFor(pending.name, FormatErrorReport(DescribeCurrentException()),
                         ConversionOutcome::kFailed);
      }
    } else {
      // Reached when the wait ended early, or when TakeName returned false without throwing.
      tally_.RecordFor(pending.name, texts::kAbortedStatus, ConversionOutcome::kAborted);
    }
  }
  worker_.Discard(std::move(group));
  return waited == Waited::kDone && window_.Converting() && !window_.Closing();
}

void BatchCommits::Drop() {
  for (Pending& pending : group_) {
    tally_.RecordFor(pending.name, texts::kAbortedStatus, ConversionOutcome::kAborted);
    worker_.Discard(std::move(pending.work));
  }
  group_.clear();
  group_text_ = 0;
}

void BatchCommits::KeepFlush(std::unique_ptr<DirectoryFlush> flush, const struct stat& directory,
                             const std::string& name) {
  // Three names in one directory make one entry with three names, and the directory is flushed
  // once.
  for (OwedFlush& owed : flushes_) {
    if (SameEntry(owed.directory, directory)) {
      owed.names.push_back(name);
      worker_.Discard(std::move(flush));
      return;
    }
  }
  flushes_.push_back({std::move(flush), directory, {name}});
}

// On a worker of its own: the batch's may still hold a task it stopped
// waiting for.
bool BatchCommits::FlushDirectories() {
  if (flushes_.empty()) return true;
  auto owed = std::make_shared<std::vector<OwedFlush>>(std::move(flushes_));
  flushes_.clear();
  const auto failed = std::make_shared<std::vector<std::pair<std::size_t, std::error_code>>>();
  Worker flusher;
  flusher.Run([owed, failed] {
    for (std::size_t k = 0; k < owed->size(); ++k) {
      try {
        (*owed)[k].flush->Run();
      } catch (const NotConfirmedError& error) {
        // Caught per directory so that the remaining ones are still flushed; any other exception
        // ends the loop and surfaces in RethrowFailure.
        failed->emplace_back(k, error.code());
      }
    }
  });
  if (!WaitForFolderFlush(flusher, window_)) {
    flusher.Discard(std::move(owed));
    return false;
  }
  try {
    flusher.RethrowFailure();
  } catch (...) {
    flusher.Discard(std::move(owed));
    throw;
  }
  // k indexes owed: if directory 1 fails and holds two names, both are recorded as unconfirmed.
  for (const auto& [k, code] : *failed) {
    const std::string reason = texts::NotConfirmedReason({code.value(), code.message()});
    for (const std::string& name : (*owed)[k].names) {
      tally_.RecordFor(name, reason, ConversionOutcome::kUnconfirmed);
    }
  }
  flusher.Discard(std::move(owed));
  return true;
}

}  // namespace hexloom

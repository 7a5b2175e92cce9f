// SPDX-License-Identifier: MIT
// BatchCommits: how a batch commits the texts it has written. They wait in
// a group, which is flushed together and then named (a group of at most
// kGroupFiles texts and kGroupText bytes); each directory that gained a
// name is flushed once, at the batch's end. What did not finish is recorded
// in the batch's tally.
#ifndef HEXLOOM_CONVERSION_BATCH_COMMITS_H_
#define HEXLOOM_CONVERSION_BATCH_COMMITS_H_

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "conversion/batch_tally.h"
#include "conversion/conversion_work.h"
#include "conversion/program_sentences.h"
#include "conversion/window_port.h"
#include "conversion/worker_wait.h"
#include "files/io_sizes.h"
#include "files/path_resolution.h"
#include "files/replacement.h"

namespace hexloom {

class BatchCommits {
 public:
  // Commits on `worker`, the batch's, and records in `tally`.
  BatchCommits(WindowPort& window, WorkerWait& worker, BatchTally& tally)
      : window_(window), worker_(worker), tally_(tally) {}

  // Whether a text for `there` waits in the group.
  bool Waiting(const ResolvedPath& there) const;
  // Whether `there` is a dump this batch made, which no later file of it
  // may replace.
  bool Made(const ResolvedPath& there) const;
  // How many groups have been committed so far: what was found in a
  // directory before a commit may not be there after it.
  int commits() const { return commits_; }
  // Whether a text of `text_size` bytes would not fit the group.
  bool Overflows(std::int64_t text_size) const { return group_text_ + text_size > kGroupText; }

  // Adds the written text of the batch's file `name`; commits the group
  // once it is full. `through_link`, the dump and the file its link led to
  // (or empty), goes to the summary once the text has taken its name.
  void Add(std::shared_ptr<Work> work, const std::string& name, std::int64_t text_size,
           texts::NamedNote through_link);

  // Commits the group's texts: flushed together (one syncfs where they
  // share a file system, which reports write errors since Linux 5.8),
  // then each given its name. 中止 before a text begins to take its name
  // drops it; one already taking it finishes. False when aborted.
  bool Commit();
  // After an abort: the group's texts are dropped, never named.
  void Drop();

  // Flushes the directories the batch owes, and records the names whose
  // flush failed. False when the window closed before the flush came back.
  bool FlushDirectories();

 private:
  struct Pending {
    std::shared_ptr<Work> work;
    std::string name;
    texts::NamedNote through_link;
  };
  // A directory's flush, and the names committed there since.
  struct OwedFlush {
    std::unique_ptr<DirectoryFlush> flush;
    struct stat directory;
    std::vector<std::string> names;
  };

  // A second name in a directory the batch owes a flush already joins that
  // flush.
  void KeepFlush(std::unique_ptr<DirectoryFlush> flush, const struct stat& directory,
                 const std::string& name);

  WindowPort& window_;
  WorkerWait& worker_;
  BatchTally& tally_;
  // Written texts waiting for their group's commit, in the list's order.
  std::vector<Pending> group_;
  std::int64_t group_text_ = 0;
  int commits_ = 0;
  // The dumps made so far, by device and inode: looked up for every file.
  std::set<std::pair<dev_t, ino_t>> made_;
  std::vector<OwedFlush> flushes_;
};

}  // namespace hexloom

#endif  // HEXLOOM_CONVERSION_BATCH_COMMITS_H_

// SPDX-License-Identifier: MIT
// Source file: the file a conversion reads, opened once, so that its type,
// its length and its bytes all come from one file whatever happens to its
// name meanwhile. The bytes read must be that file as it was opened: a file
// that grows, shrinks or is written while it is read is an error.
//
// Times tell of writes through write(2) and truncate, not of a shared
// mapping's. So from its first byte to its last the file is read under a
// read lease (F_SETLEASE), where the kernel grants one (the user's own
// file, or any for root, on a local file system): the kernel refuses it
// while anyone holds the file open for writing or mapped for writing, and
// breaks it when someone opens it so; either is the error of a changed
// file. A writer waits only until the next piece is read, when the broken
// lease is let go. Where no lease can be had (another user's file, a
// network or FUSE file system), the times alone tell.
#ifndef HEXLOOM_FILES_SOURCE_FILE_H_
#define HEXLOOM_FILES_SOURCE_FILE_H_

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "files/descriptor.h"
#include "files/dump_access.h"
#include "files/path_resolution.h"

namespace hexloom {

class SourceFile {
 public:
  // Opens the file `path` names, its links followed under the path
  // resolution's rule, without waiting on it whatever it is. Null when
  // nothing is there or it is not an ordinary file; other failures throw
  // std::system_error.
  static std::unique_ptr<SourceFile> Open(const std::string& path);
  // The same for `name` in `folder` (see ResolveIn).
  static std::unique_ptr<SourceFile> Open(const ResolvedPath& folder, const std::string& name);

  SourceFile(Descriptor file, const struct stat& info, Descriptor directory);

  // Its length when it was opened.
  std::int64_t Length() const;
  // Fills `bytes` with the next bytes. Reaching the end first, or a writer
  // met, means the file changed (SourceChangedError()).
  void Read(std::span<std::uint8_t> bytes);
  // After Length() bytes: the file must be at its end, with the size,
  // modification and change times it had when opened, and no writer met;
  // the lease is let go.
  void ExpectUnchanged();

  int descriptor() const { return file_.get(); }
  // The directory where the walk of its path found it (O_PATH allowed), and
  // the file: the way the dump's access is judged by.
  OpenedSource opened() const { return {file_.get(), directory_.get()}; }

 private:
  static std::unique_ptr<SourceFile> OpenResolved(ResolvedPath at);

  void ExpectNoWriter();

  Descriptor file_;
  Descriptor directory_;
  struct stat opened_ {};
  bool reading_ = false;  // the first byte was asked for
  bool leased_ = false;
};

}  // namespace hexloom

#endif  // HEXLOOM_FILES_SOURCE_FILE_H_

// SPDX-License-Identifier: MIT
// The file work of a conversion, in the order the job does it:
//
//   1. SourceFile::Open (source_file.h): the source, opened once; its type,
//      length and bytes come from that one descriptor.
//   2. Destination::Resolve: the dump's path walked once (path_resolution.h).
//      That one walk decides whether a file is there (and so whether the user
//      is asked), what the checks look at, and where the new text goes.
//   3. Destination::IsSameFile, then ExpectReplaceable
//      (destination_checks.h): a dump that would be its own source is
//      refused, one that could never be written fails, before any work.
//   4. Destination::SweepHiddenFiles (hidden_files.h): hidden files that
//      killed conversions left in the directory go.
//   5. Destination::BeginReplacement (replacement.h): the new text, written
//      beside the dump and committed over it.
//
// Every failure raises std::system_error with errno and the platform's text.
// The system calls that change files go through system_calls.h, where tests
// can make any of them fail.
#ifndef HEXLOOM_FILES_FILE_SYSTEM_H_
#define HEXLOOM_FILES_FILE_SYSTEM_H_

#include <sys/stat.h>

#include <memory>
#include <string>

#include "files/destination_checks.h"
#include "files/path_resolution.h"
#include "files/replacement.h"
#include "files/source_file.h"

namespace hexloom {

class Destination {
 public:
  // Walks `path`; nothing is checked yet.
  static Destination Resolve(const std::string& path);

  // Whether a file is there now: an existing file is replaced only after
  // the user agreed to replace this very file.
  bool exists() const { return at_.exists; }
  // What is there (meaningful when exists()).
  const struct stat& status() const { return at_.info; }
  // The directory that holds it, as it was walked to.
  const struct stat& directory_status() const { return at_.directory_info; }
  // Its name in that directory.
  const std::string& name() const { return at_.name; }
  // True when the path reached it through a link, and the path it reached.
  bool through_link() const { return at_.links > 0; }
  const std::string& reached() const { return at_.reached; }

  bool IsSameFile(int source) const { return hexloom::IsSameFile(at_, source); }
  void ExpectReplaceable() const { hexloom::ExpectReplaceable(at_); }
  void SweepHiddenFiles() const;
  // Drops the cached content of the file about to be replaced, so that its
  // memory serves the new text instead. Only a hint: it never fails.
  void DropCache() const;
  // The new text for a dump of `source` (see Replacement).
  std::unique_ptr<Replacement> BeginReplacement(OpenedSource source) const;

 private:
  explicit Destination(ResolvedPath at) : at_(std::move(at)) {}
  ResolvedPath at_;
};

}  // namespace hexloom

#endif  // HEXLOOM_FILES_FILE_SYSTEM_H_

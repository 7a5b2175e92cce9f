// SPDX-License-Identifier: MIT
// Source file: the file a conversion reads, opened once, so that its type,
// its length and its bytes all come from one file whatever happens to its
// name meanwhile. The bytes read must be that file as it was opened: a file
// that grows, shrinks or is written while it is read is an error.
#ifndef HEXLOOM_CONVERSION_SOURCE_FILE_H_
#define HEXLOOM_CONVERSION_SOURCE_FILE_H_

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "conversion/descriptor.h"
#include "conversion/destination_checks.h"

namespace hexloom {

class SourceFile {
 public:
  // Opens the file `path` names, its links followed under the path
  // resolution's rule, without waiting on it whatever it is. Null when
  // nothing is there or it is not an ordinary file; other failures throw
  // std::system_error.
  static std::unique_ptr<SourceFile> Open(const std::string& path);

  SourceFile(Descriptor file, const struct stat& info);

  // Its length when it was opened; one past INT32_MAX raises the overflow
  // error, since no dump that long can be made.
  std::int32_t Length() const;
  // Fills `bytes` with the next bytes. Reaching the end first means the file
  // changed (SourceChangedError()).
  void Read(std::span<std::uint8_t> bytes);
  // After Length() bytes: the file must be at its end, with the size,
  // modification and change times it had when opened.
  void ExpectUnchanged();

  const FileIdentity& identity() const { return identity_; }
  int descriptor() const { return file_.get(); }

 private:
  Descriptor file_;
  struct stat opened_ {};
  FileIdentity identity_;
};

}  // namespace hexloom

#endif  // HEXLOOM_CONVERSION_SOURCE_FILE_H_

// SPDX-License-Identifier: MIT
#include "files/listed_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "core/path_names.h"
#include "files/error_report.h"

namespace hexloom {
namespace {

// Case-insensitive in ASCII, then by bytes, so that "a.txt" and "B.txt" sort
// as a person expects and equal-looking names keep a stable order.
bool NameLess(const std::string& a, const std::string& b) {
  // Compared as unsigned, so that UTF-8 bytes above 127 sort after ASCII letters.
  auto lower = [](char c) { return static_cast<unsigned char>(ToLowerAscii(c)); };
  const auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](char x, char y) { return lower(x) == lower(y); });
  // One name ran out, or both did: "a" comes before "A.txt" by length, and "A" before "a" by
  // bytes, so only identical names tie.
  if (ia == a.end() || ib == b.end()) {
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
  }
  return lower(*ia) < lower(*ib);
}

}  // namespace

// This also drops the "." and ".." entries that readdir returns.
bool IsHiddenName(const std::string& name) { return name.empty() || name.front() == '.'; }

bool IsListedFile(const std::string& path) {
  if (IsHiddenName(BaseName(path))) return false;
  struct stat info {};
  // stat follows links, so a link to an ordinary file counts and a dangling one does not.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

DirectoryListing ListDirectory(const std::string& directory) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(directory.c_str()), ::closedir);
  if (!dir) ThrowErrno(errno);
  DirectoryListing listing;
  const std::string prefix = AddPathMark(directory);
  for (;;) {
    // readdir returns null both at the end and on failure; only errno, cleared before each call,
    // tells them apart.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) ThrowErrno(errno);
      break;
    }
    std::string name = entry->d_name;
    if (IsHiddenName(name)) continue;
    unsigned char type = entry->d_type;
    // A link's own type says nothing of its target, and some file systems report no type: stat
    // settles both.
    if (type == DT_LNK || type == DT_UNKNOWN) {
      struct stat info {};
      if (::stat((prefix + name).c_str(), &info) != 0) continue;  // a dangling link
      // Devices, sockets and pipes become DT_UNKNOWN here and land in neither list.
      type = S_ISREG(info.st_mode) ? DT_REG : S_ISDIR(info.st_mode) ? DT_DIR : DT_UNKNOWN;
    }
    if (type == DT_REG) {
      listing.files.push_back(std::move(name));
    } else if (type == DT_DIR) {
      listing.directories.push_back(std::move(name));
    }
  }
  std::sort(listing.files.begin(), listing.files.end(), NameLess);
  std::sort(listing.directories.begin(), listing.directories.end(), NameLess);
  return listing;
}

}  // namespace hexloom

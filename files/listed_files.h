// SPDX-License-Identifier: MIT
// Which entries of a directory the program lists and converts: ordinary
// files (after following links) whose names do not start with "." (hidden).
// The file list and the conversion job both use this one rule.
#ifndef HEXLOOM_FILES_LISTED_FILES_H_
#define HEXLOOM_FILES_LISTED_FILES_H_

#include <string>
#include <vector>

namespace hexloom {

// True for a name the lists leave out: one that starts with ".".
bool IsHiddenName(const std::string& name);

// True when `path` names a listed file. Never blocks, whatever the entry is.
bool IsListedFile(const std::string& path);

struct DirectoryListing {
  std::vector<std::string> files;        // listed files, sorted by name
  std::vector<std::string> directories;  // visible subdirectories, sorted
};

// Reads `directory`. Throws std::system_error when it cannot be opened or
// read.
DirectoryListing ListDirectory(const std::string& directory);

}  // namespace hexloom

#endif  // HEXLOOM_FILES_LISTED_FILES_H_

// SPDX-License-Identifier: MIT
// ReadFolder: how the lists read a folder, always off the window's thread.
// A hook lets tests hold a read, or any other look the window has made off
// its thread, as a share that stalls would.
#ifndef HEXLOOM_UI_FOLDER_READS_H_
#define HEXLOOM_UI_FOLDER_READS_H_

#include <functional>
#include <string>

#include "files/listed_files.h"

namespace hexloom {

// ListDirectory(`folder`), after the hook if one is set.
DirectoryListing ReadFolder(const std::string& folder);

// Runs the hook, if one is set, with `path`: each look at the disk made off
// the window's thread passes here first.
void RunReadHook(const std::string& path);

// For tests: `hook` runs on the reading thread before each read, with the
// folder; none when empty.
void SetFolderReadHook(std::function<void(const std::string&)> hook);

}  // namespace hexloom

#endif  // HEXLOOM_UI_FOLDER_READS_H_

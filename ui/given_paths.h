// SPDX-License-Identifier: MIT
// GivenPaths: what a drop or the command line gives the window (one folder,
// listed files of one folder, or something it refuses), looked at off the
// window's thread: a path on a share that stalls must not stall the window.
#ifndef HEXLOOM_UI_GIVEN_PATHS_H_
#define HEXLOOM_UI_GIVEN_PATHS_H_

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMimeData;
class QObject;

namespace hexloom {

struct GivenPaths {
  enum class Kind {
    kNone,     // not for the window: the drop cursor refuses it
    kFolder,   // one folder: it opens
    kFiles,    // listed files of one folder: it opens and they are selected
    kRefused,  // files or folders of several folders: the drop is explained
  };
  Kind kind = Kind::kNone;
  std::string folder;
  std::vector<std::string> names;  // kFiles: the files' names, without the folder
  std::string unusable;            // kNone: the first path it cannot take
  bool unusable_missing = false;   // kNone: that path names nothing (or is empty)
};

// The local absolute paths a drag carries, by their own bytes; none when it
// carries anything else too.
std::vector<std::string> DraggedPaths(const QMimeData& mime);

// Looks at `paths` (absolute) on a thread of its own, as the disk answers.
// Returns the answer when it comes within `patience`; otherwise nullopt, and
// `later` gets it on the window's thread when it comes, unless `context` is
// gone by then.
std::optional<GivenPaths> LookAtPaths(QObject* context, std::vector<std::string> paths,
                                      std::chrono::milliseconds patience,
                                      std::function<void(const GivenPaths&)> later);

}  // namespace hexloom

#endif  // HEXLOOM_UI_GIVEN_PATHS_H_

// SPDX-License-Identifier: MIT
#include "ui/given_paths.h"

#include <sys/stat.h>

#include <QByteArray>
#include <QLatin1String>
#include <QMimeData>
#include <QUrl>
#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

#include "core/path_names.h"
#include "files/listed_files.h"
#include "ui/background_task.h"
#include "ui/folder_reads.h"

namespace hexloom {
namespace {

// One local file's or folder's path from a drag, by its own bytes (a name
// that is not valid UTF-8 arrives percent-encoded and would not survive a
// QString); empty when it is not a local absolute path.
std::string DroppedPath(const QUrl& url) {
  // A file of another host ("file://host/path") is not the local path.
  if (!url.isLocalFile() || !(url.host().isEmpty() || url.host() == QLatin1String("localhost"))) {
    return {};
  }
  std::string path =
      QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
  // Relative to nothing the user knows ("file:name"): not taken.
  if (path.empty() || path.front() != '/') return {};
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Whether the window takes `path` (absolute) as a listed file or a folder,
// and which.
bool Takes(const std::string& path, bool* is_folder) {
  RunReadHook(path);
  // Files first, with one look at each: a drop may carry hundreds.
  *is_folder = false;
  if (IsListedFile(path)) return true;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  *is_folder = true;
  return true;
}

GivenPaths Unusable(const std::string& path) {
  GivenPaths none;
  none.unusable = path;
  struct stat info {};
  none.unusable_missing = path.empty() || ::stat(path.c_str(), &info) != 0;
  return none;
}

// One folder, or listed files of one folder, are taken; several folders,
// files of several folders, or files and folders together are refused in
// words. Paths that are none of these are not for the window at all.
GivenPaths ReadPaths(const std::vector<std::string>& paths) {
  if (paths.empty()) return {};
  GivenPaths given;
  bool folders = false;
  bool several_folders = false;
  for (const std::string& path : paths) {
    bool is_folder = false;
    if (path.empty() || path.front() != '/' || !Takes(path, &is_folder)) return Unusable(path);
    if (is_folder) {
      folders = true;
      given.folder = path;
      continue;
    }
    const std::string folder = DirectoryName(path);
    if (given.names.empty()) {
      given.folder = folder;
    } else if (folder != given.folder) {
      several_folders = true;
    }
    const std::string name = BaseName(path);
    if (std::find(given.names.begin(), given.names.end(), name) == given.names.end()) {
      given.names.push_back(name);
    }
  }
  if (folders) {
    given.kind = paths.size() == 1 ? GivenPaths::Kind::kFolder : GivenPaths::Kind::kRefused;
  } else {
    given.kind = several_folders ? GivenPaths::Kind::kRefused : GivenPaths::Kind::kFiles;
  }
  return given;
}

// The look's answer, between its thread and the window's.
struct Look {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  bool answered = false;  // the window took it within its patience
  GivenPaths given;
};

}  // namespace

std::vector<std::string> DraggedPaths(const QMimeData& mime) {
  if (!mime.hasUrls()) return {};
  std::vector<std::string> paths;
  for (const QUrl& url : mime.urls()) {
    paths.push_back(DroppedPath(url));
    if (paths.back().empty()) return {};
  }
  return paths;
}

std::optional<GivenPaths> LookAtPaths(QObject* context, std::vector<std::string> paths,
                                      std::chrono::milliseconds patience,
                                      std::function<void(const GivenPaths&)> later) {
  auto look = std::make_shared<Look>();
  RunInBackground(
      context,
      [look, paths = std::move(paths)] {
        GivenPaths given = ReadPaths(paths);
        const std::lock_guard<std::mutex> lock(look->mutex);
        look->given = std::move(given);
        look->done = true;
        look->ended.notify_all();
      },
      [look, later = std::move(later)] {
        if (!look->answered) later(look->given);
      });
  std::unique_lock<std::mutex> lock(look->mutex);
  if (!look->ended.wait_for(lock, patience, [&look] { return look->done; })) return std::nullopt;
  look->answered = true;
  return look->given;
}

}  // namespace hexloom

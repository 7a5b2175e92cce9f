// SPDX-License-Identifier: MIT
#include "ui/folder_watcher.h"

#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "files/listed_files.h"
#include "ui/background_task.h"
#include "ui/folder_reads.h"

namespace hexloom {
namespace {

// A burst (a batch writing its dumps, an unpacked archive) comes as one
// change, soon enough to look immediate.
constexpr int kSettleMs = 150;

constexpr std::uint32_t kEntryEvents =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

// File systems whose changes by other machines, or by their own daemon,
// reach no watch: these are refreshed when the window comes back instead.
bool ReportsItsChanges(long type) {
  switch (static_cast<unsigned long>(type)) {
    case 0x65735546UL:  // FUSE: sshfs, rclone, gvfs...
    case 0x6969UL:      // NFS
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x517BUL:      // SMB
    case 0x01021997UL:  // 9p
    case 0x00C36400UL:  // Ceph
    case 0x5346414FUL:  // AFS
      return false;
    default:
      return true;
  }
}

}  // namespace

struct FolderWatcher::Queue {
  Queue() : fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  ~Queue() {
    if (fd >= 0) ::close(fd);
  }
  Queue(const Queue&) = delete;
  Queue& operator=(const Queue&) = delete;
  const int fd;
};

FolderWatcher::FolderWatcher(QObject* parent) : QObject(parent), queue_(std::make_shared<Queue>()) {
  settle_.setSingleShot(true);
  settle_.setInterval(kSettleMs);
  connect(&settle_, &QTimer::timeout, this, &FolderWatcher::changed);
  if (queue_->fd < 0) return;  // no watches: every folder is refreshed on return
  notifier_ = new QSocketNotifier(static_cast<qintptr>(queue_->fd), QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    if (readEvents()) settle_.start();
  });
}

FolderWatcher::~FolderWatcher() = default;

void FolderWatcher::watch(const std::string& folder) {
  const unsigned generation = ++generation_;
  settle_.stop();
  if (watch_ >= 0) ::inotify_rm_watch(queue_->fd, watch_);  // by its number: no path lookup
  watch_ = -1;
  if (queue_->fd < 0) return;
  auto result = std::make_shared<int>(-1);
  RunInBackground(
      this,
      [queue = queue_, folder, result] {
        RunReadHook(folder);
        const int wd = ::inotify_add_watch(queue->fd, folder.c_str(), kEntryEvents | IN_ONLYDIR);
        struct statfs info {};
        if (wd >= 0 && (::statfs(folder.c_str(), &info) != 0 || !ReportsItsChanges(info.f_type))) {
          ::inotify_rm_watch(queue->fd, wd);
          return;
        }
        *result = wd;
      },
      [this, generation, result] {
        if (*result < 0) return;
        // Another folder was chosen meanwhile, unless it is this one again,
        // which the kernel gives the same number.
        if (generation != generation_) {
          if (*result != watch_) ::inotify_rm_watch(queue_->fd, *result);
          return;
        }
        watch_ = *result;
        // What changed between the listing and the watch (or before the
        // watch's number was known here) comes with no event of its own.
        settle_.start();
      });
}

void FolderWatcher::setPaused(bool paused) {
  if (notifier_ == nullptr) return;
  if (!paused) readEvents();  // what came meanwhile is the pauser's to read
  notifier_->setEnabled(!paused);
}

bool FolderWatcher::readEvents() {
  alignas(inotify_event) std::array<char, 16384> buffer{};
  bool changed = false;
  for (;;) {
    const ssize_t got = ::read(queue_->fd, buffer.data(), buffer.size());
    if (got <= 0) return changed;  // EAGAIN: all read
    for (std::size_t at = 0; at + sizeof(inotify_event) <= static_cast<std::size_t>(got);) {
      inotify_event event{};
      std::memcpy(&event, buffer.data() + at, sizeof(event));
      const char* name = buffer.data() + at + sizeof(inotify_event);
      at += sizeof(inotify_event) + event.len;
      if (event.wd != watch_ || watch_ < 0) continue;  // a folder left behind
      // Hidden names (a dump being written) are never listed.
      if (event.len > 0 && IsHiddenName(name)) continue;
      if ((event.mask & IN_IGNORED) != 0) watch_ = -1;  // the folder went away
      changed = true;
    }
  }
}

}  // namespace hexloom

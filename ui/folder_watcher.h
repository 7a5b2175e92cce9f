// SPDX-License-Identifier: MIT
// FolderWatcher: tells when the entries of one folder change (another
// program creates, deletes or renames a file there). The watch is set off the
// window's thread, as setting it looks the path up, which waits for as long
// as a stalled share does; the events are read without blocking. Shares
// (FUSE, NFS, SMB...) seldom report other machines' changes: for them, and
// wherever no watch could be set, watching() says false.
#ifndef HEXLOOM_UI_FOLDER_WATCHER_H_
#define HEXLOOM_UI_FOLDER_WATCHER_H_

#include <QObject>
#include <QTimer>
#include <memory>
#include <string>

class QSocketNotifier;

namespace hexloom {

class FolderWatcher : public QObject {
  Q_OBJECT

 public:
  explicit FolderWatcher(QObject* parent = nullptr);
  ~FolderWatcher() override;
  FolderWatcher(const FolderWatcher&) = delete;
  FolderWatcher& operator=(const FolderWatcher&) = delete;

  // Watches `folder` (absolute) instead of the previous one.
  void watch(const std::string& folder);
  // Whether changes to the folder are reported: false while the watch is
  // being set, and for good where it cannot be.
  bool watching() const { return watch_ >= 0; }
  // While paused the folder's changes are not told (a conversion reads the
  // list again as it ends): a stream of them would keep the window's event
  // loop from ever being idle, and its timers wait for that.
  void setPaused(bool paused);

 signals:
  // The folder's listed entries may have changed; a burst of changes is
  // told once, a moment after it.
  void changed();

 private:
  // Reads what the kernel has queued; true when the folder changed.
  bool readEvents();

  struct Queue;  // the inotify descriptor, shared with the tasks that set watches
  std::shared_ptr<Queue> queue_;
  QSocketNotifier* notifier_ = nullptr;
  QTimer settle_;
  int watch_ = -1;           // the folder's watch descriptor, -1 if none
  unsigned generation_ = 0;  // of the latest watch() call
};

}  // namespace hexloom

#endif  // HEXLOOM_UI_FOLDER_WATCHER_H_

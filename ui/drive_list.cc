// SPDX-License-Identifier: MIT
#include "ui/drive_list.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalBlocker>
#include <QStorageInfo>
#include <algorithm>
#include <iterator>

#include "core/shown_names.h"

namespace hexloom {
namespace {

// File systems that hold a person's files: disks, sticks, images, shares.
constexpr const char* kDiskTypes[] = {
    "ext2",    "ext3",       "ext4",  "xfs",     "btrfs",      "f2fs",  "jfs",     "reiserfs",
    "zfs",     "vfat",       "msdos", "exfat",   "ntfs",       "ntfs3", "fuseblk", "hfs",
    "hfsplus", "apfs",       "udf",   "iso9660", "nfs",        "nfs4",  "cifs",    "smb3",
    "smbfs",   "fuse.sshfs", "9p",    "davfs",   "fuse.rclone"};

// Where the system keeps its own mounts.
constexpr const char* kSystemFolders[] = {"/proc", "/sys", "/dev", "/run", "/boot", "/efi",
                                          "/snap", "/var", "/etc", "/usr", "/tmp",  "/lib"};

bool IsUnder(const QString& path, const QString& folder) {
  return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

QString Shown(const QString& text) {
  return QString::fromUtf8(ShownName(text.toUtf8().toStdString()));
}

QString Caption(const QString& root, const QString& label) {
  return label.isEmpty() ? Shown(root) : QStringLiteral("%1  [%2]").arg(Shown(root), Shown(label));
}

}  // namespace

bool IsUserVolume(const MountedVolume& volume, const QByteArray& root_device,
                  const QString& home_root) {
  if (volume.root == QLatin1String("/") || volume.root == home_root) return true;
  if (std::none_of(std::begin(kDiskTypes), std::end(kDiskTypes),
                   [&](const char* type) { return volume.type == type; })) {
    return false;
  }
  // Removable media are mounted under /run/media by udisks.
  if (!IsUnder(volume.root, QStringLiteral("/run/media")) &&
      std::any_of(std::begin(kSystemFolders), std::end(kSystemFolders), [&](const char* folder) {
        return IsUnder(volume.root, QLatin1String(folder));
      })) {
    return false;
  }
  if (volume.root.contains(QLatin1String("/."))) return false;  // hidden on purpose
  // A part of the root's disk bound elsewhere (a container's or a sandbox's
  // folder) is the root file system again.
  return volume.device != root_device;
}

DriveList::DriveList(QWidget* parent) : QComboBox(parent) {
  const QStorageInfo root_volume = QStorageInfo::root();
  const QString home_root = QStorageInfo(QDir::homePath()).rootPath();
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    if (!volume.isValid() || !volume.isReady()) continue;
    const MountedVolume mounted{volume.rootPath(), volume.fileSystemType(), volume.device()};
    if (!IsUserVolume(mounted, root_volume.device(), home_root)) continue;
    if (!QFileInfo(volume.rootPath()).isDir() || findData(volume.rootPath()) >= 0) continue;
    addDrive(volume.rootPath(), volume.name());
  }
  if (findData(QStringLiteral("/")) < 0) addDrive(QStringLiteral("/"), root_volume.name());
  showVolumeOf(QDir::currentPath().toStdString());
  connect(this, &QComboBox::activated, this, [this](int index) {
    if (index == last_index_) return;
    previous_index_ = last_index_;
    last_index_ = index;
    emit driveChanged();
  });
}

void DriveList::addDrive(const QString& root, const QString& label) {
  addItem(Caption(root, label), root);
}

QString DriveList::drive() const { return currentData().toString(); }

void DriveList::setDrive(const QString& root) {
  const QSignalBlocker blocker(this);
  const int index = findData(root);
  if (index >= 0) setCurrentIndex(index);
  last_index_ = currentIndex();
}

void DriveList::showVolumeOf(const std::string& path) {
  const QString where = QString::fromUtf8(path);
  // The deepest drive of the list that holds `where`...
  QString best;
  for (int k = 0; k < count(); ++k) {
    const QString root = itemData(k).toString();
    if ((root == QLatin1String("/") || IsUnder(where, root)) && root.size() > best.size()) {
      best = root;
    }
  }
  // ...unless the volume it is on lies deeper: the user walked onto a volume
  // the list does not offer, and it is where they are, so it shows until
  // they leave it.
  const QStorageInfo volume(where);
  if (volume.isValid() && volume.rootPath().size() > best.size()) best = volume.rootPath();
  const QSignalBlocker blocker(this);
  if (!visited_root_.isEmpty() && visited_root_ != best) {
    removeItem(findData(visited_root_));  // the last entry: no other one moves
    visited_root_.clear();
  }
  if (findData(best) < 0) {
    addDrive(best, volume.name());
    visited_root_ = best;
  }
  setDrive(best);
}

void DriveList::undoChange() {
  const QSignalBlocker blocker(this);
  setCurrentIndex(previous_index_);
  last_index_ = previous_index_;
}

}  // namespace hexloom

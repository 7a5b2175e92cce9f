// SPDX-License-Identifier: MIT
#include "ui/drive_list.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalBlocker>
#include <QStorageInfo>
#include <algorithm>
#include <iterator>
#include <memory>
#include <vector>

#include "core/shown_names.h"
#include "ui/background_task.h"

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
  // From the mount table alone: looking at a volume may wait for as long
  // as a stalled share does, and the window does not wait for it.
  const std::vector<MountedVolume> table = ReadMountTable();
  const MountedVolume* root_volume = VolumeAt(table, QStringLiteral("/"));
  const QByteArray root_device = root_volume != nullptr ? root_volume->device : QByteArray();
  const QString home_root = MountPointOf(table, QDir::homePath());
  for (const MountedVolume& volume : table) {
    // A volume mounted over another hides it.
    if (VolumeAt(table, volume.root) != &volume || findData(volume.root) >= 0 ||
        !IsUserVolume(volume, root_device, home_root)) {
      continue;
    }
    addVolume(volume.root);
  }
  if (findData(QStringLiteral("/")) < 0) addVolume(QStringLiteral("/"));
  showVolumeOf(QDir::currentPath().toStdString());
  connect(this, &QComboBox::activated, this, [this](int index) {
    const QString root = itemData(index).toString();
    if (root == last_root_) return;
    previous_root_ = last_root_;
    last_root_ = root;
    emit driveChanged();
  });
}

void DriveList::addVolume(const QString& root) {
  addDrive(root, QString());
  struct Answer {
    bool usable = false;
    QString label;
  };
  auto answer = std::make_shared<Answer>();
  RunInBackground(
      this,
      [answer, root] {
        const QStorageInfo volume(root);
        // Pseudo file systems have no size; the root is offered whatever
        // it is.
        answer->usable = volume.isValid() && volume.isReady() && QFileInfo(root).isDir() &&
                         (volume.bytesTotal() > 0 || root == QLatin1String("/"));
        answer->label = volume.name();
      },
      [this, answer, root] { volumeAnswered(root, answer->usable, answer->label); });
}

void DriveList::volumeAnswered(const QString& root, bool usable, const QString& label) {
  const int index = findData(root);
  if (index < 0) return;
  if (usable) {
    setItemText(index, Caption(root, label));
    return;
  }
  // What the user is on stays; the root is always offered.
  if (root == drive() || root == visited_root_ || root == QLatin1String("/")) return;
  const QSignalBlocker blocker(this);
  removeItem(index);
}

void DriveList::addDrive(const QString& root, const QString& label) {
  addItem(Caption(root, label), root);
}

QString DriveList::drive() const { return currentData().toString(); }

void DriveList::setDrive(const QString& root) {
  const QSignalBlocker blocker(this);
  const int index = findData(root);
  if (index >= 0) setCurrentIndex(index);
  last_root_ = drive();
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
  const QString volume = MountPointOf(ReadMountTable(), where);
  if (volume.size() > best.size()) best = volume;
  const QSignalBlocker blocker(this);
  if (!visited_root_.isEmpty() && visited_root_ != best) {
    removeItem(findData(visited_root_));  // the last entry: no other one moves
    visited_root_.clear();
  }
  if (findData(best) < 0) {
    visited_root_ = best;
    addVolume(best);
  }
  setDrive(best);
}

void DriveList::undoChange() { setDrive(previous_root_); }

}  // namespace hexloom

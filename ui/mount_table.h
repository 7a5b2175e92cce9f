// SPDX-License-Identifier: MIT
// MountTable: the mounted file systems as the kernel lists them
// (/proc/self/mountinfo), read without touching any of them, so that a
// share that has stopped answering costs nothing here.
#ifndef HEXLOOM_UI_MOUNT_TABLE_H_
#define HEXLOOM_UI_MOUNT_TABLE_H_

#include <QByteArray>
#include <QString>
#include <vector>

namespace hexloom {

// A mounted file system as the mount table describes it.
struct MountedVolume {
  QString root;       // mount point
  QByteArray type;    // file system type: "ext4", "nfs4", "proc"...
  QByteArray device;  // "/dev/sdb1", "server:/export", "proc"...
};

// The volumes of a mountinfo text, in the order they were mounted.
std::vector<MountedVolume> ParseMountInfo(const QByteArray& text);
// This process's mounted volumes; empty when the table cannot be read.
std::vector<MountedVolume> ReadMountTable();
// The mount point of the volume that holds `path` (absolute and clean), by
// the path's spelling alone: the deepest that holds it, "/" if none does.
QString MountPointOf(const std::vector<MountedVolume>& table, const QString& path);
// The last volume mounted on `root`, which hides those under it; nullptr if
// none is.
const MountedVolume* VolumeAt(const std::vector<MountedVolume>& table, const QString& root);

}  // namespace hexloom

#endif  // HEXLOOM_UI_MOUNT_TABLE_H_

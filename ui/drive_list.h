// SPDX-License-Identifier: MIT
// DriveList: the drive list. On Linux it offers what a file manager's sidebar
// offers: the root file system, the home folder's volume and the real mounted
// volumes (other disks, USB sticks, network shares), each shown as its mount
// point with its label; pseudo and system file systems are left out.
#ifndef HEXLOOM_UI_DRIVE_LIST_H_
#define HEXLOOM_UI_DRIVE_LIST_H_

#include <QByteArray>
#include <QComboBox>
#include <QString>
#include <string>

namespace hexloom {

// A mounted file system as the mount table describes it.
struct MountedVolume {
  QString root;       // mount point
  QByteArray type;    // file system type: "ext4", "nfs4", "proc"...
  QByteArray device;  // "/dev/sdb1", "server:/export", "proc"...
};

// Whether the drive list offers `volume`, given the devices of the root file
// system and of the home folder's volume. Mount points that are not folders
// (files bound over /etc/hosts) are for the caller to leave out.
bool IsUserVolume(const MountedVolume& volume, const QByteArray& root_device,
                  const QString& home_root);

class DriveList : public QComboBox {
  Q_OBJECT

 public:
  // Starts at the volume that holds the working directory.
  explicit DriveList(QWidget* parent = nullptr);

  // Adds a drive to the list.
  void addDrive(const QString& root, const QString& label);
  // Root path of the chosen drive.
  QString drive() const;
  // Chooses the drive whose root is `root`, without a change event.
  void setDrive(const QString& root);
  // Chooses the volume that holds `path`, without a change event. A volume
  // that is not offered is listed while the user is on it, and only then.
  void showVolumeOf(const std::string& path);
  // Goes back to the drive chosen before the last change.
  void undoChange();

 signals:
  // The user chose another drive.
  void driveChanged();

 private:
  int last_index_ = -1;
  int previous_index_ = -1;
  QString visited_root_;  // the volume listed while the user is on it; empty if none
};

}  // namespace hexloom

#endif  // HEXLOOM_UI_DRIVE_LIST_H_

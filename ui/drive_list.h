// SPDX-License-Identifier: MIT
// DriveList: the drive list. On Linux it offers what a file manager's sidebar
// offers: the root file system, the home folder's volume and the real mounted
// volumes (other disks, USB sticks, network shares), each shown as its mount
// point with its label; pseudo and system file systems are left out. The
// list comes from the mount table at once; each volume's label and whether
// it answers at all are found on a thread of its own, and a volume that does
// not answer stays listed by its mount point alone until it does.
#ifndef HEXLOOM_UI_DRIVE_LIST_H_
#define HEXLOOM_UI_DRIVE_LIST_H_

#include <QByteArray>
#include <QComboBox>
#include <QString>
#include <string>

#include "ui/mount_table.h"

namespace hexloom {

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

  // Adds a drive to the list, as it is; it is not looked at.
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
  // Adds the volume mounted on `root` by its mount point, and looks at it
  // off the window's thread: its label comes when it answers.
  void addVolume(const QString& root);
  // The volume on `root` answered: `usable` if it is a folder that can be
  // read, with its `label`.
  void volumeAnswered(const QString& root, bool usable, const QString& label);

  // By root, not by row: a volume that turns out unusable leaves the list.
  QString last_root_;
  QString previous_root_;
  QString visited_root_;  // the volume listed while the user is on it; empty if none
};

}  // namespace hexloom

#endif  // HEXLOOM_UI_DRIVE_LIST_H_

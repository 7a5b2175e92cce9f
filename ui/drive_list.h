// DriveList: the drive list. On Linux its entries are the mounted volumes,
// each shown as its root path with its name.
#ifndef HEXLOOM_UI_DRIVE_LIST_H_
#define HEXLOOM_UI_DRIVE_LIST_H_

#include <QComboBox>
#include <QString>

namespace hexloom {

class DriveList : public QComboBox {
  Q_OBJECT

 public:
  // Starts at the volume that holds the working directory.
  explicit DriveList(QWidget* parent = nullptr);

  // Adds a drive to the list.
  void addDrive(const QString& root, const QString& name);
  // Root path of the chosen drive.
  QString drive() const;
  // Chooses the drive whose root is `root`, without a change event.
  void setDrive(const QString& root);
  // Goes back to the drive chosen before the last change.
  void undoChange();

 signals:
  // The user chose another drive.
  void driveChanged();

 private:
  int last_index_ = -1;
  int previous_index_ = -1;
};

}  // namespace hexloom

#endif  // HEXLOOM_UI_DRIVE_LIST_H_

#include "ui/drive_list.h"

#include <QDir>
#include <QSignalBlocker>
#include <QStorageInfo>

namespace hexloom {

DriveList::DriveList(QWidget* parent) : QComboBox(parent) {
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    if (!volume.isValid() || !volume.isReady()) continue;
    const QString name =
        volume.name().isEmpty() ? QString::fromLocal8Bit(volume.device()) : volume.name();
    addDrive(volume.rootPath(), name);
  }
  const QString here = QStorageInfo(QDir::currentPath()).rootPath();
  if (findData(here) < 0) addItem(here, here);
  setDrive(here);
  connect(this, &QComboBox::activated, this, [this](int index) {
    if (index == last_index_) return;
    previous_index_ = last_index_;
    last_index_ = index;
    emit driveChanged();
  });
}

void DriveList::addDrive(const QString& root, const QString& name) {
  addItem(QStringLiteral("%1  [%2]").arg(root, name), root);
}

QString DriveList::drive() const { return currentData().toString(); }

void DriveList::setDrive(const QString& root) {
  const QSignalBlocker blocker(this);
  const int index = findData(root);
  if (index >= 0) setCurrentIndex(index);
  last_index_ = currentIndex();
}

void DriveList::undoChange() {
  const QSignalBlocker blocker(this);
  setCurrentIndex(previous_index_);
  last_index_ = previous_index_;
}

}  // namespace hexloom

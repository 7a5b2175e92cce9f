#include "ui/file_list.h"

#include <QByteArray>
#include <QKeyEvent>
#include <system_error>

namespace hexloom {
namespace {

// The name's own bytes, so that a name that is not valid UTF-8 still opens.
constexpr int kNameRole = Qt::UserRole;

}  // namespace

FileList::FileList(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
}

void FileList::setDirectory(const std::string& path, const DirectoryListing& listing) {
  fill(path, listing, false);
}

void FileList::refresh() {
  try {
    fill(directory_, ListDirectory(directory_), true);
  } catch (const std::system_error&) {
    // Keep showing what was there; the next directory change reports it.
  }
}

std::string FileList::selectedFileName() const {
  const QList<QListWidgetItem*> selected = selectedItems();
  if (selected.isEmpty()) return {};
  return selected.first()->data(kNameRole).toByteArray().toStdString();
}

bool FileList::selectFile(const std::string& name) {
  for (int k = 0; k < count(); ++k) {
    QListWidgetItem* entry = item(k);
    if (entry->data(kNameRole).toByteArray().toStdString() == name) {
      setCurrentItem(entry);
      entry->setSelected(true);
      scrollToItem(entry);
      return true;
    }
  }
  return false;
}

void FileList::fill(const std::string& path, const DirectoryListing& listing, bool keep_selection) {
  const std::string selected = keep_selection ? selectedFileName() : std::string();
  clear();
  for (const std::string& name : listing.files) {
    auto* item = new QListWidgetItem(QString::fromUtf8(name), this);
    item->setData(kNameRole, QByteArray::fromStdString(name));
    if (!selected.empty() && name == selected) {
      setCurrentItem(item);
      item->setSelected(true);
    }
  }
  directory_ = path;
  // Another folder starts at its top: the keyboard's first stop is then in
  // view, not where the previous folder was scrolled to.
  if (!keep_selection) scrollToTop();
}

void FileList::keyPressEvent(QKeyEvent* event) {
  const bool arrow = event->key() == Qt::Key_Down || event->key() == Qt::Key_Up;
  QListWidgetItem* framed = currentItem();
  if (arrow && (event->modifiers() | Qt::KeypadModifier) == Qt::KeypadModifier &&
      framed != nullptr && selectedItems().isEmpty()) {
    setCurrentItem(framed, QItemSelectionModel::ClearAndSelect);
    scrollToItem(framed);
    return;
  }
  QListWidget::keyPressEvent(event);
}

}  // namespace hexloom

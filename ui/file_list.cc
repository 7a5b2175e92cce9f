// SPDX-License-Identifier: MIT
#include "ui/file_list.h"

#include <QByteArray>
#include <QKeyEvent>
#include <set>
#include <system_error>

#include "core/shown_names.h"

namespace hexloom {
namespace {

// The name's own bytes, so that a name that is not valid UTF-8 still opens.
constexpr int kNameRole = Qt::UserRole;

std::string NameOf(const QListWidgetItem* item) {
  return item->data(kNameRole).toByteArray().toStdString();
}

}  // namespace

FileList::FileList(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::ExtendedSelection);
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

std::vector<std::string> FileList::selectedFileNames() const {
  // selectedItems() gives them in the order they were selected.
  std::vector<std::string> names;
  for (int k = 0; k < count(); ++k) {
    if (item(k)->isSelected()) names.push_back(NameOf(item(k)));
  }
  return names;
}

std::string FileList::selectedFileName() const {
  for (int k = 0; k < count(); ++k) {
    if (item(k)->isSelected()) return NameOf(item(k));
  }
  return {};
}

int FileList::selectFiles(const std::vector<std::string>& names) {
  const std::set<std::string> wanted(names.begin(), names.end());
  clearSelection();
  int found = 0;
  for (int k = 0; k < count(); ++k) {
    QListWidgetItem* entry = item(k);
    if (!wanted.contains(NameOf(entry))) continue;
    if (found++ == 0) {
      // Explicitly: with no command the current keyboard modifiers choose
      // one, and a held Ctrl would toggle.
      setCurrentItem(entry, QItemSelectionModel::NoUpdate);
      scrollToItem(entry);
    }
    entry->setSelected(true);
  }
  return found;
}

void FileList::fill(const std::string& path, const DirectoryListing& listing, bool keep_selection) {
  std::set<std::string> selected;
  std::string current;
  if (keep_selection) {
    const std::vector<std::string> names = selectedFileNames();
    selected.insert(names.begin(), names.end());
    if (currentItem() != nullptr) current = NameOf(currentItem());
  }
  clear();
  for (const std::string& name : listing.files) {
    auto* item = new QListWidgetItem(QString::fromUtf8(ShownName(name)), this);
    item->setData(kNameRole, QByteArray::fromStdString(name));
    if (keep_selection && name == current) setCurrentItem(item, QItemSelectionModel::NoUpdate);
    if (selected.contains(name)) item->setSelected(true);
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

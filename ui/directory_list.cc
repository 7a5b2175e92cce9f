#include "ui/directory_list.h"

#include <QDir>
#include <QKeyEvent>
#include <QStyle>
#include <utility>

namespace hexloom {
namespace {

constexpr int kPathRole = Qt::UserRole;

QString Indent(qsizetype depth) { return QString(2 * depth, QLatin1Char(' ')); }

}  // namespace

DirectoryList::DirectoryList(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  connect(this, &QListWidget::itemDoubleClicked, this,
          [this](QListWidgetItem* item) { emit openRequested(item->data(kPathRole).toString()); });
}

void DirectoryList::setDirectory(const QString& path) {
  const QString clean = QDir::cleanPath(QDir(path).absolutePath());
  DirectoryListing listing = ListDirectory(clean.toStdString());

  // Ancestors from the root down to `clean`, then the subdirectories.
  QStringList chain;
  for (QDir dir(clean);;) {
    chain.prepend(dir.absolutePath());
    if (dir.isRoot() || !dir.cdUp()) break;
  }
  clear();
  const QIcon open_icon = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon closed_icon = style()->standardIcon(QStyle::SP_DirClosedIcon);
  QListWidgetItem* current = nullptr;
  for (int depth = 0; depth < chain.size(); ++depth) {
    const QString& ancestor = chain[depth];
    const QString name = depth == 0 ? ancestor : QDir(ancestor).dirName();
    auto* item = new QListWidgetItem(open_icon, Indent(depth) + name, this);
    item->setData(kPathRole, ancestor);
    current = item;
  }
  const QString prefix = clean.endsWith(QLatin1Char('/')) ? clean : clean + QLatin1Char('/');
  for (const std::string& sub : listing.directories) {
    const QString name = QString::fromStdString(sub);
    auto* item =
        new QListWidgetItem(closed_icon, Indent(static_cast<int>(chain.size())) + name, this);
    item->setData(kPathRole, prefix + name);
  }
  setCurrentItem(current);
  directory_ = clean;
  listing_ = std::move(listing);
  emit directoryChanged(directory_);
}

void DirectoryList::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space && currentItem() != nullptr) {
    emit openRequested(currentItem()->data(kPathRole).toString());
    return;
  }
  QListWidget::keyPressEvent(event);
}

}  // namespace hexloom

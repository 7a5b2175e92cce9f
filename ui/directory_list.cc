// SPDX-License-Identifier: MIT
#include "ui/directory_list.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QStyledItemDelegate>
#include <filesystem>
#include <memory>
#include <utility>

#include "core/path_names.h"
#include "core/shown_names.h"
#include "ui/background_task.h"
#include "ui/folder_icon.h"
#include "ui/folder_reads.h"

namespace hexloom {
namespace {

constexpr int kPathRole = Qt::UserRole;

// Rows as tall as a text-only list's with the same font (the file list's),
// though they carry a picture.
class TextHeightDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QSize with_icon = QStyledItemDelegate::sizeHint(option, index);
    QStyleOptionViewItem text_only = option;
    initStyleOption(&text_only, index);
    text_only.features &= ~QStyleOptionViewItem::HasDecoration;
    text_only.icon = QIcon();
    text_only.decorationSize = QSize();
    const QSize text_size = QStyledItemDelegate::sizeHint(text_only, QModelIndex());
    return {with_icon.width(), text_size.height()};
  }
};

QString DisplayName(const std::string& name) { return QString::fromUtf8(ShownName(name)); }

}  // namespace

DirectoryList::DirectoryList(QWidget* parent) : QTreeWidget(parent) {
  setHeaderHidden(true);
  setColumnCount(1);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setExpandsOnDoubleClick(false);
  setUniformRowHeights(true);
  setItemDelegate(new TextHeightDelegate(this));
  header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  header()->setStretchLastSection(false);
  connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
    // Qt gives no item for a double-click that lands on none.
    if (item != nullptr) emit openRequested(QByteArray::fromStdString(PathOf(item)));
  });
}

QModelIndex DirectoryList::indexAt(const QPoint& point) const {
  // The column is only as wide as the longest name (so that a long one
  // scrolls), and Qt finds no entry right of it: the row is found at the
  // column's left edge instead, as a file manager takes the whole row.
  const QModelIndex index = QTreeWidget::indexAt(point);
  if (index.isValid()) return index;
  return QTreeWidget::indexAt(QPoint(columnViewportPosition(0), point.y()));
}

std::string DirectoryList::PathOf(const QTreeWidgetItem* item) {
  return item->data(0, kPathRole).toByteArray().toStdString();
}

void DirectoryList::setDirectory(const std::string& path) {
  const std::string clean = CleanPath(path, std::filesystem::current_path().string());
  const unsigned generation = ++generation_;
  pending_ = clean;
  emit readingChanged();
  struct Answer {
    DirectoryListing listing;
    std::exception_ptr error;
  };
  auto answer = std::make_shared<Answer>();
  RunInBackground(
      this,
      [answer, clean] {
        try {
          answer->listing = ReadFolder(clean);
        } catch (...) {
          answer->error = std::current_exception();
        }
      },
      [this, answer, clean, generation] {
        if (generation != generation_) return;  // the user chose another one meanwhile
        pending_.clear();
        emit readingChanged();
        if (answer->error) {
          emit openFailed(answer->error);
        } else {
          showListing(clean, std::move(answer->listing));
        }
      });
}

void DirectoryList::showListing(const std::string& clean, DirectoryListing listing) {
  // Pictures as tall as the text, so the rows keep the text's height.
  const int side = fontMetrics().height() - 2;
  setIconSize(QSize(side, side));
  setIndentation(side * 3 / 4);
  const QIcon open_icon = FolderIcon(true);
  const QIcon closed_icon = FolderIcon(false);

  clear();
  auto add = [&](QTreeWidgetItem* parent, const std::string& item_path, const QString& name,
                 const QIcon& icon) {
    auto* item = parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    item->setText(0, name);
    item->setIcon(0, icon);
    item->setData(0, kPathRole, QByteArray::fromStdString(item_path));
    return item;
  };
  // The path from the root down to `clean`, one level deeper each.
  QTreeWidgetItem* current = add(nullptr, "/", QStringLiteral("/"), open_icon);
  std::size_t start = 1;
  while (start < clean.size()) {
    std::size_t end = clean.find('/', start);
    if (end == std::string::npos) end = clean.size();
    current = add(current, clean.substr(0, end), DisplayName(clean.substr(start, end - start)),
                  open_icon);
    start = end + 1;
  }
  const std::string prefix = clean == "/" ? clean : clean + "/";
  for (const std::string& sub : listing.directories) {
    add(current, prefix + sub, DisplayName(sub), closed_icon);
  }
  expandAll();
  current_ = current;
  directory_ = clean;
  listing_ = std::move(listing);
  highlightDirectory();
  emit directoryChanged();
}

void DirectoryList::highlightDirectory() {
  if (current_ == nullptr) return;
  setCurrentItem(current_);
  scrollToItem(current_);
}

void DirectoryList::drawBranches(QPainter* /*painter*/, const QRect& /*rect*/,
                                 const QModelIndex& /*index*/) const {}

void DirectoryList::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space && currentItem() != nullptr) {
    emit openRequested(QByteArray::fromStdString(PathOf(currentItem())));
    return;
  }
  QTreeWidget::keyPressEvent(event);
}

}  // namespace hexloom

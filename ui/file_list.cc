// SPDX-License-Identifier: MIT
#include "ui/file_list.h"

#include <QByteArray>
#include <QItemSelection>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <algorithm>
#include <exception>
#include <memory>
#include <set>
#include <utility>

#include "core/shown_names.h"
#include "ui/background_task.h"
#include "ui/folder_reads.h"

namespace hexloom {
namespace {

// The name's own bytes, so that a name that is not valid UTF-8 still opens.
constexpr int kNameRole = Qt::UserRole;

// Names laid out per step of the window: a few milliseconds' work.
constexpr int kLayoutBatch = 2000;

std::string NameOf(const QListWidgetItem* item) {
  return item->data(kNameRole).toByteArray().toStdString();
}

// `rows` (ascending) as runs of neighbours: chosen in one call, whatever
// their number, where choosing them one by one lays the list out again for
// each.
QItemSelection RowRuns(const QAbstractItemModel& model, const std::vector<int>& rows) {
  QItemSelection selection;
  for (std::size_t k = 0; k < rows.size();) {
    std::size_t end = k + 1;
    while (end < rows.size() && rows[end] == rows[end - 1] + 1) ++end;
    selection.select(model.index(rows[k], 0), model.index(rows[end - 1], 0));
    k = end;
  }
  return selection;
}

// Whether `event` moves the current row (an arrow, Home, End, a page, a
// name typed), which needs the rows' places; Ctrl+A and a modifier alone
// do not.
bool Moves(const QKeyEvent& event) {
  switch (event.key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      return true;
    default:
      return (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) ==
                 0 &&
             !event.text().isEmpty() && event.text().front().isPrint();
  }
}

}  // namespace

FileList::FileList(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  // A long list is laid out a part at a time between the window's events:
  // at once, 50,000 names would hold the window for a tenth of a second.
  setLayoutMode(QListView::Batched);
  setBatchSize(kLayoutBatch);
  // Over the rows, as a browser's status bubble: the list stays as it is
  // and in use under it.
  notice_ = new QLabel(viewport());
  notice_->setTextFormat(Qt::PlainText);
  notice_->setAutoFillBackground(true);
  notice_->setFrameShape(QFrame::StyledPanel);
  notice_->setAttribute(Qt::WA_TransparentForMouseEvents);
  notice_->hide();
}

void FileList::setDirectory(const std::string& path, const DirectoryListing& listing) {
  ++generation_;
  if (refreshing_) {
    refreshing_ = false;
    emit refreshingChanged();
  }
  fill(path, listing, false);
}

void FileList::refresh() {
  if (directory_.empty()) return;
  const unsigned generation = ++generation_;
  const bool was_refreshing = refreshing_;
  refreshing_ = true;
  if (!was_refreshing) emit refreshingChanged();
  auto listing = std::make_shared<DirectoryListing>();
  auto failed = std::make_shared<bool>(false);
  const std::string path = directory_;
  RunInBackground(
      this,
      [listing, failed, path] {
        try {
          *listing = ReadFolder(path);
        } catch (...) {
          *failed = true;
        }
      },
      [this, listing, failed, path, generation] {
        if (generation != generation_) return;  // superseded
        refreshing_ = false;
        // Keep showing what was there; the next directory change reports it.
        // A listing as it was is left alone: filling costs the window far
        // more than comparing.
        if (!*failed && path == directory_ && listing->files != names_) fill(path, *listing, true);
        emit refreshingChanged();
      });
}

void FileList::setNotice(const QString& text) {
  notice_text_ = text;
  notice_->setToolTip(text);
  notice_->setVisible(!text.isEmpty());
  placeNotice();
}

void FileList::placeNotice() {
  if (notice_text_.isEmpty()) return;
  const QRect room = viewport()->rect();
  // A long path gives way in its middle, where it says least.
  const int margins = notice_->contentsMargins().left() + notice_->contentsMargins().right() +
                      2 * notice_->fontMetrics().averageCharWidth();
  notice_->setText(notice_->fontMetrics().elidedText(notice_text_, Qt::ElideMiddle,
                                                     std::max(room.width() - margins, 0)));
  const int height = notice_->sizeHint().height();
  notice_->setGeometry(room.left(), room.bottom() + 1 - height, room.width(), height);
  notice_->raise();
}

void FileList::resizeEvent(QResizeEvent* event) {
  QListWidget::resizeEvent(event);
  placeNotice();
}

std::vector<int> FileList::selectedRows() const {
  // The selection's own runs, not a look at every row: asking a row
  // whether it is selected goes through all the runs.
  std::vector<int> rows;
  for (const QModelIndex& index : selectionModel()->selectedIndexes()) rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

std::vector<std::string> FileList::selectedFileNames() const {
  std::vector<std::string> names;
  for (const int row : selectedRows()) names.push_back(NameOf(item(row)));
  return names;
}

std::string FileList::selectedFileName() const {
  const std::vector<int> rows = selectedRows();
  return rows.empty() ? std::string() : NameOf(item(rows.front()));
}

int FileList::selectFiles(const std::vector<std::string>& names) {
  const std::set<std::string> wanted(names.begin(), names.end());
  std::vector<int> rows;
  for (int k = 0; k < count(); ++k) {
    if (wanted.contains(NameOf(item(k)))) rows.push_back(k);
  }
  if (!rows.empty()) {
    // Explicitly: with no command the current keyboard modifiers choose
    // one, and a held Ctrl would toggle.
    setCurrentItem(item(rows.front()), QItemSelectionModel::NoUpdate);
    layOutPast(rows.front());
    scrollToItem(item(rows.front()));
  }
  selectionModel()->select(RowRuns(*model(), rows), QItemSelectionModel::ClearAndSelect);
  return static_cast<int>(rows.size());
}

void FileList::fill(const std::string& path, const DirectoryListing& listing, bool keep_selection) {
  std::set<std::string> selected;
  std::string current;
  const int scrolled = verticalScrollBar()->value();
  if (keep_selection) {
    const std::vector<std::string> names = selectedFileNames();
    selected.insert(names.begin(), names.end());
    if (currentItem() != nullptr) current = NameOf(currentItem());
  }
  clear();
  std::vector<int> rows;
  for (const std::string& name : listing.files) {
    // Made whole before it joins the list: each change to an item in the
    // list tells the view, and that is most of the cost of a long list.
    auto* item = new QListWidgetItem(QString::fromUtf8(ShownName(name)));
    item->setData(kNameRole, QByteArray::fromStdString(name));
    addItem(item);
    if (keep_selection && name == current) setCurrentItem(item, QItemSelectionModel::NoUpdate);
    if (selected.contains(name)) rows.push_back(count() - 1);
  }
  if (!rows.empty()) selectionModel()->select(RowRuns(*model(), rows), QItemSelectionModel::Select);
  directory_ = path;
  names_ = listing.files;
  // Another folder starts at its top: the keyboard's first stop is then in
  // view, not where the previous folder was scrolled to.
  if (!keep_selection) {
    scrollToTop();
  } else {
    if (scrolled > 0) layOutPast(count() - 1);
    verticalScrollBar()->setValue(scrolled);
  }
}

void FileList::layOutPast(int row) {
  // A row past the part laid out so far has no place yet, and the scroll
  // bar and the keys reach only that part.
  if (row < kLayoutBatch || visualRect(model()->index(row, 0)).isValid()) return;
  setLayoutMode(QListView::SinglePass);
  doItemsLayout();
  setLayoutMode(QListView::Batched);
}

void FileList::keyPressEvent(QKeyEvent* event) {
  // The keys move over the whole list, even while it is still being laid
  // out.
  if (Moves(*event)) layOutPast(count() - 1);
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

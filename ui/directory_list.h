// SPDX-License-Identifier: MIT
// DirectoryList: the directory list. Shows the directory tree around its
// current directory: the path from the root down to it (open folders), then
// its subdirectories (closed folders), each indented by its depth. A
// double-click anywhere on a row (or Space) opens the entry; typing a name
// jumps to it; Enter is left to the window's default button. Paths are the
// file system's bytes, so names that are not valid UTF-8 open too.
#ifndef HEXLOOM_UI_DIRECTORY_LIST_H_
#define HEXLOOM_UI_DIRECTORY_LIST_H_

#include <QByteArray>
#include <QTreeWidget>
#include <exception>
#include <string>

#include "files/listed_files.h"

namespace hexloom {

class DirectoryList : public QTreeWidget {
  Q_OBJECT

 public:
  explicit DirectoryList(QWidget* parent = nullptr);

  const std::string& directory() const { return directory_; }
  // What the directory held when it was read: its subdirectories and files.
  const DirectoryListing& listing() const { return listing_; }
  // Reads `path` (absolute, or relative to the working directory) off the
  // window's thread, then shows it and emits directoryChanged; or, when it
  // cannot be read, leaves the list as it was and emits openFailed. A later
  // call supersedes a pending one, whose result is dropped.
  void setDirectory(const std::string& path);
  // The directory being read; empty when none is.
  const std::string& pendingDirectory() const { return pending_; }
  // Moves the highlight back to the current directory (after the user's
  // choice could not be opened).
  void highlightDirectory();

  // The entry's path.
  static std::string PathOf(const QTreeWidgetItem* item);

  // The row at `point` wherever it lies across the row, right of the name
  // too; invalid below the rows.
  QModelIndex indexAt(const QPoint& point) const override;

 signals:
  void directoryChanged();
  // The directory asked for last could not be read, for `error`.
  void openFailed(std::exception_ptr error);
  // A read started or ended.
  void readingChanged();
  // The user asked to open `path` (double-click or Space).
  void openRequested(const QByteArray& path);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  // Nothing: every level is always open, so there is nothing to expand.
  void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;

 private:
  // Shows the directory `clean` as `listing` found it.
  void showListing(const std::string& clean, DirectoryListing listing);

  QTreeWidgetItem* current_ = nullptr;
  std::string pending_;
  unsigned generation_ = 0;  // of the latest setDirectory call
  std::string directory_;
  DirectoryListing listing_;
};

}  // namespace hexloom

#endif  // HEXLOOM_UI_DIRECTORY_LIST_H_

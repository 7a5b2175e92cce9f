// SPDX-License-Identifier: MIT
// FileList: the file list. Lists the files of its directory that the
// program converts (ordinary, not hidden), sorted by name, and takes an
// extended selection as file managers do: Ctrl+click, Shift+click,
// Shift+arrows, Ctrl+A.
#ifndef HEXLOOM_UI_FILE_LIST_H_
#define HEXLOOM_UI_FILE_LIST_H_

#include <QListWidget>
#include <string>
#include <vector>

#include "files/listed_files.h"

class QLabel;

namespace hexloom {

class FileList : public QListWidget {
  Q_OBJECT

 public:
  explicit FileList(QWidget* parent = nullptr);

  // The directory as the file system spells it.
  const std::string& directory() const { return directory_; }
  // Lists the files of `path`, as `listing` found them, from the top and
  // with nothing chosen.
  void setDirectory(const std::string& path, const DirectoryListing& listing);
  // Reads the directory again off the window's thread, then shows it
  // keeping the selection, the current file and the scroll position where
  // their names are still there; a directory that can no longer be read
  // keeps its old list. Another directory drops a pending refresh.
  void refresh();
  // Whether a refresh is being read.
  bool refreshing() const { return refreshing_; }
  // A line over the list's foot saying what it waits for; empty: none.
  void setNotice(const QString& text);
  const QString& notice() const { return notice_text_; }

  // The selected names as the file system spells them, in the list's order.
  std::vector<std::string> selectedFileNames() const;
  // The first of them; empty when none is selected.
  std::string selectedFileName() const;
  // Selects the files called `names` and nothing else, makes the first of
  // them in the list the current one and brings it into view; how many of
  // them the list holds.
  int selectFiles(const std::vector<std::string>& names);

 protected:
  // With nothing chosen, the first Up or Down chooses the row with the focus
  // frame (the first, after Tab) instead of moving past it.
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 signals:
  // A refresh started or ended.
  void refreshingChanged();

 private:
  // The selected rows, in the list's order.
  std::vector<int> selectedRows() const;
  void fill(const std::string& path, const DirectoryListing& listing, bool keep_selection);

  void placeNotice();
  // Lays the whole list out now when `row` has no place in it yet
  // (the list is laid out a part at a time between the window's events).
  void layOutPast(int row);

  std::string directory_;
  std::vector<std::string> names_;  // the files listed, by their own bytes
  bool refreshing_ = false;
  unsigned generation_ = 0;  // of the latest directory or refresh
  QLabel* notice_ = nullptr;
  QString notice_text_;
};

}  // namespace hexloom

#endif  // HEXLOOM_UI_FILE_LIST_H_

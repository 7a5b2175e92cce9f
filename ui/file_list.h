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
  // Reads the directory again, keeping the selection and the current file
  // where their names are still there; a directory that can no longer be
  // read keeps its old list.
  void refresh();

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

 private:
  // The selected rows, in the list's order.
  std::vector<int> selectedRows() const;
  void fill(const std::string& path, const DirectoryListing& listing, bool keep_selection);

  std::string directory_;
};

}  // namespace hexloom

#endif  // HEXLOOM_UI_FILE_LIST_H_

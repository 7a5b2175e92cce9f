// FileList: the file list. Lists the files of its directory that the
// program converts (ordinary, not hidden), sorted by name.
#ifndef HEXLOOM_UI_FILE_LIST_H_
#define HEXLOOM_UI_FILE_LIST_H_

#include <QListWidget>
#include <string>

#include "conversion/listed_files.h"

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
  // Reads the directory again, keeping the selection where the name is
  // still there; a directory that can no longer be read keeps its old list.
  void refresh();

  // The selected name as the file system spells it; empty when none.
  std::string selectedFileName() const;
  // Selects the file called `name` and brings it into view; false when the
  // list does not hold it.
  bool selectFile(const std::string& name);

 protected:
  // With nothing chosen, the first Up or Down chooses the row with the focus
  // frame (the first, after Tab) instead of moving past it.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void fill(const std::string& path, const DirectoryListing& listing, bool keep_selection);

  std::string directory_;
};

}  // namespace hexloom

#endif  // HEXLOOM_UI_FILE_LIST_H_

// DirectoryList: the directory list. Shows the directory tree around its
// current directory: the ancestors above it, its subdirectories below. A
// double-click (or Space) opens the entry; Enter is left to the window's
// default button.
#ifndef HEXLOOM_UI_DIRECTORY_LIST_H_
#define HEXLOOM_UI_DIRECTORY_LIST_H_

#include <QListWidget>
#include <QString>

#include "conversion/listed_files.h"

namespace hexloom {

class DirectoryList : public QListWidget {
  Q_OBJECT

 public:
  explicit DirectoryList(QWidget* parent = nullptr);

  QString directory() const { return directory_; }
  // What the directory held when it was read: its subdirectories and files.
  const DirectoryListing& listing() const { return listing_; }
  // Reads `path` and shows it; emits directoryChanged. Throws
  // std::system_error, leaving the list as it was, when it cannot be read.
  void setDirectory(const QString& path);

 signals:
  void directoryChanged(const QString& path);
  // The user asked to open `path` (double-click or Space).
  void openRequested(const QString& path);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QString directory_;
  DirectoryListing listing_;
};

}  // namespace hexloom

#endif  // HEXLOOM_UI_DIRECTORY_LIST_H_

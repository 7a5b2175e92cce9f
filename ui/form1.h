// SPDX-License-Identifier: MIT
// Form1: the program's window. A small file browser (drives, directories,
// files), the three line layouts, the convert/abort button, the version
// button and the status line. It holds the digit tables and the Converting
// flag, and is the WindowPort through which the conversion job talks to it.
#ifndef HEXLOOM_UI_FORM1_H_
#define HEXLOOM_UI_FORM1_H_

#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "conversion/window_port.h"
#include "core/digit_tables.h"
#include "core/dump_encoder.h"
#include "ui/given_paths.h"
#include "ui/status_line.h"

class QLabel;
class QListWidgetItem;
class QMessageBox;
class QPushButton;
class QRadioButton;

namespace hexloom {

class Announcer;
class DesktopProgress;
class DirectoryList;
class DriveList;
class FileList;
class FolderWatcher;

// A QDialog for its default-button handling: Enter presses Command1, or the
// button that has the focus.
class Form1 : public QDialog, public WindowPort {
  Q_OBJECT

 public:
  explicit Form1(QWidget* parent = nullptr);

  // WindowPort. With several files selected, SelectedFileName() is the
  // first of SelectedFileNames().
  std::string SelectedFileName() override;
  std::vector<std::string> SelectedFileNames() override;
  std::string ListedDirectory() override;
  int SelectedOption() override;
  MessageAnswer ShowMessage(const Message& message) override;
  void SetStatus(const std::string& text) override;
  void ShowProgress(const Progress& progress) override;
  void SetConvertCaption(const std::string& caption) override;
  void PumpEvents() override;
  bool Closing() const override { return close_requested_; }
  void RefreshFileList() override;
  bool Converting() const override { return converting_; }
  void SetConverting(bool converting) override { converting_ = converting; }
  const DigitTable& HighDigit() const override { return digits_.high; }
  const DigitTable& LowDigit() const override { return digits_.low; }

  // The controls, named as the program knows them; for tests.
  DriveList* Drive1() const { return drive1_; }
  DirectoryList* Dir1() const { return dir1_; }
  FileList* File1() const { return file1_; }
  QPushButton* Command1() const { return command1_; }
  QPushButton* Command2() const { return command2_; }
  StatusLine* Label1() const { return label1_; }
  // Tells screen readers how a conversion ended.
  Announcer* StatusAnnouncer() const { return announcer_; }
  QRadioButton* Option1(int index) const { return option1_.at(static_cast<std::size_t>(index)); }
  // Tells when another program changes the folder shown.
  FolderWatcher* Watcher() const { return folder_watcher_; }

  // Opens the window on `paths` (relative ones from the folder `base`; with
  // none, they name nothing) as a drop of them does: files of one folder
  // open it with them selected, a folder opens; anything else leaves the
  // lists as they are and is explained in a box once the event loop runs.
  // Nothing is converted.
  void OpenPaths(const std::vector<std::string>& paths, const std::string& base);
  // Whether paths given or dragged are still being looked at (a disk that
  // has not answered yet); for tests.
  bool LookingAtPaths() const { return looks_pending_ > 0; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  void DescribeControls();
  void ConnectSignals();

  // Event procedures.
  void Form_Load();
  void Drive1_Change();
  void Dir1_Change();
  void File1_DblClick(QListWidgetItem* item);
  void Command1_Click();
  void Command2_Click();

  // Reads `path` off the window's thread and shows it in the lists, or
  // reports why it cannot; a later choice supersedes it.
  void OpenDirectory(const std::string& path);
  // The folder asked for last cannot be read: the lists stay, and say so.
  void OpenFailed(const std::exception_ptr& error);
  // While a folder is read for longer than a moment, the lists say which,
  // and input goes on.
  void UpdateReadingNotice();
  void ShowReadingNotice();
  // Looks at `paths` (absolute) off the window's thread and takes what
  // they give, unless the user has chosen a folder meanwhile.
  void TakeGivenPaths(std::vector<std::string> paths);
  // LookAtPaths with the window's patience, counted while its answer is to
  // come: the answer when it came in time, else `later` gets it.
  std::optional<GivenPaths> LookAt(std::vector<std::string> paths,
                                   std::function<void(const GivenPaths&)> later);
  // Opens what `given` names, or explains in a box why it cannot.
  void TakeGiven(const GivenPaths& given);
  // Opens `folder` and selects its files called `names` (none: a folder).
  void OpenOn(const std::string& folder, const std::vector<std::string>& names);
  // Says why a drop was refused, once the drop has ended (invoked by name,
  // queued).
  Q_INVOKABLE void ExplainRefusedDrop();
  // Says which path given or dropped cannot be opened, and why (invoked by
  // name, queued, once the event loop runs).
  Q_INVOKABLE void ExplainUnusablePath();
  // Only the option that is on is a Tab stop.
  void UpdateOptionTabStop();
  void RunConversion();
  // A conversion ended a moment ago: input now was meant for it.
  bool JustEnded() const;
  // Tells the desktop how a conversion of `names` ended, when the user was
  // elsewhere and left waiting long enough to have turned to something else.
  void NotifyIfUnseen(const std::vector<std::string>& names);
  // A message box owned by the window, set up as `message` says.
  QMessageBox* MakeMessageBox(const Message& message);
  // The status line's text, and its bar (none: no bar), at display pace
  // while a conversion runs.
  void ShowStatus(const QString& text, std::optional<double> fill);
  void ShowStatusNow();
  void ReportError();

  DigitTables digits_;
  bool converting_ = false;

  bool job_running_ = false;              // a conversion is on the stack
  bool close_requested_ = false;          // closed during a conversion: close after it
  bool drag_for_window_ = false;          // the drag over the window carries what it takes
  unsigned drag_ = 0;                     // counts drags, so a late answer finds its own
  std::optional<GivenPaths> drag_given_;  // what the drag gives, once the disk said
  int looks_pending_ = 0;                 // looks at paths whose answer is still to come
  unsigned folder_choice_ = 0;            // counts folders asked for, and paths given
  std::string unusable_prompt_;           // what ExplainUnusablePath says
  QString status_text_;
  std::optional<double> status_fill_;
  QPointer<QMessageBox> version_box_;  // while it is open
  QElapsedTimer status_shown_;
  // Since the conversion started or the user last answered one of its
  // questions: how long the user has been left waiting.
  QElapsedTimer unattended_;
  QElapsedTimer conversion_ended_;  // invalid until the first one ends
  // The files to select once the folder asked for last shows (a drop, the
  // command line).
  std::vector<std::string> select_on_open_;
  QTimer reading_slow_;         // from the start of a read to its notice
  std::string reading_folder_;  // the folder being read, while one is

  DriveList* drive1_ = nullptr;
  DirectoryList* dir1_ = nullptr;
  FileList* file1_ = nullptr;
  QPushButton* command1_ = nullptr;
  QPushButton* command2_ = nullptr;
  StatusLine* label1_ = nullptr;
  Announcer* announcer_ = nullptr;
  DesktopProgress* desktop_progress_ = nullptr;
  FolderWatcher* folder_watcher_ = nullptr;
  std::array<QRadioButton*, kLineLayouts.size()> option1_{};  // one per layout
};

}  // namespace hexloom

#endif  // HEXLOOM_UI_FORM1_H_

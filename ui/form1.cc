// SPDX-License-Identifier: MIT
#include "ui/form1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidgetItem>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "conversion/conv_bin_to_text.h"
#include "conversion/program_texts.h"
#include "core/path_names.h"
#include "core/shown_names.h"
#include "files/error_report.h"
#include "files/listed_files.h"
#include "ui/announcer.h"
#include "ui/cut_name_tips.h"
#include "ui/desktop_progress.h"
#include "ui/directory_list.h"
#include "ui/drive_list.h"
#include "ui/file_list.h"
#include "ui/fixed_size_hints.h"
#include "ui/folder_watcher.h"
#include "ui/given_paths.h"
#include "ui/progress_line.h"
#include "ui/twips.h"
#include "ui/window_font.h"
#include "ui/window_texts.h"

namespace hexloom {
namespace {

// No person reads a status line faster than the display refreshes, and each
// repaint costs far more than the bytes converted meanwhile.
constexpr qint64 kStatusIntervalMs = 16;

// Enter, Space or a click this soon after a conversion ended was meant for
// it (an abort's second press, a key's bounce, a double-click's second
// click) and starts nothing.
constexpr qint64 kSettleMs = 500;

// How long the window's thread waits for a look at dragged or given paths
// before it goes on without the answer: far more than a local disk takes,
// well within a repaint.
constexpr std::chrono::milliseconds kLookPatience{40};

// Input that starts a conversion: Enter, Space, a click.
bool IsStartingInput(const QEvent& event) {
  switch (event.type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      const int key = static_cast<const QKeyEvent&>(event).key();
      return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
      return true;
    default:
      return false;
  }
}

// A folder read for longer than this is said to be read, with a busy
// cursor: most are read before anyone would notice.
constexpr int kReadingNoticeMs = 200;

// A conversion that kept the user waiting this long may have sent them to
// another window; one that ends sooner is still being watched.
constexpr qint64 kNotifyAfterMs = 5000;

// The status line's font size, and the least it shrinks to so that a long
// status (sizes of 13 digits and more) shows whole.
constexpr qreal kStatusPoints = 12;
constexpr qreal kLeastStatusPoints = 6;
constexpr qreal kStatusPointsStep = 0.25;

// How much of the work is done, from 0 to 1. A batch counts each file as an
// equal share, as the sizes of the files ahead are not known.
double ProgressFraction(const Progress& progress) {
  const double file = progress.total > 0
                          ? static_cast<double>(progress.done) / static_cast<double>(progress.total)
                          : 0.0;
  if (progress.files <= 1) return file;
  return (progress.file - 1 + file) / progress.files;
}

// QMessageBox grows with its text, past the screen's edge with a long one
// (a batch's summary of many reasons, or of long names, which it cannot
// wrap). Such a text scrolls instead, each line whole, in a box that fits on
// `screen`; the text itself stays as it is.
void ScrollLongText(QMessageBox& box, const QScreen& screen) {
  auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  if (label == nullptr || grid == nullptr || grid->indexOf(label) < 0) return;
  const QRect available = screen.availableGeometry();
  // The rest is room enough for the title bar, the buttons and margins.
  const int room = available.height() * 2 / 3;
  const int wide = available.width() * 3 / 4;
  // The text with each line whole, and wrapped as narrow as QMessageBox
  // may wrap it (half the screen) when it is shown.
  QLabel probe;
  probe.setFont(label->font());
  probe.setTextFormat(label->textFormat());
  probe.setText(label->text());
  const QSize whole = probe.sizeHint();
  probe.setWordWrap(true);
  const int wrapped = probe.heightForWidth(std::min(whole.width(), available.width() / 2));
  if (std::max(whole.height(), wrapped) <= room && whole.width() <= wide) return;

  int row = 0;
  int column = 0;
  int rows = 0;
  int columns = 0;
  grid->getItemPosition(grid->indexOf(label), &row, &column, &rows, &columns);
  // QMessageBox goes on sizing its own label as it shows, wrapping it: it
  // stays, hidden, and a copy that never wraps takes its place.
  grid->removeWidget(label);
  label->hide();
  auto* text = new QLabel(label->text());
  text->setTextFormat(label->textFormat());
  text->setTextInteractionFlags(label->textInteractionFlags());
  text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  auto* scroll = new QScrollArea(&box);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setWidget(text);
  const int bar = scroll->verticalScrollBar()->sizeHint().width();
  scroll->setMinimumSize(std::min(whole.width() + bar, wide), std::min(whole.height() + bar, room));
  grid->addWidget(scroll, row, column, rows, columns);
}

// A question must be read whole before it is answered: its lines (the
// path, its notes, the question) each fit in the box, a long one (a path)
// shortened in its middle, so that however long the path the notes and the
// question show, on one screen.
void FitQuestionLines(QMessageBox& box, const QScreen& screen) {
  auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  if (label == nullptr) return;
  // As wide as QMessageBox lets its text grow before it wraps.
  const int room = screen.availableGeometry().width() / 2;
  const QFontMetrics metrics(label->font());
  QStringList lines = box.text().split(QStringLiteral("\r\n"));
  for (QString& line : lines) line = metrics.elidedText(line, Qt::ElideMiddle, room);
  box.setText(lines.join(QStringLiteral("\r\n")));
}

}  // namespace

Form1::Form1(QWidget* parent) : QDialog(parent) {
  CreateControls();
  DescribeControls();
  ConnectSignals();
  Form_Load();
}

void Form1::CreateControls() {
  setWindowTitle(QString::fromUtf8(texts::kWindowTitle));
  // A normal top-level window that can be minimized but not maximized or
  // resized.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setSizeGripEnabled(false);
  setAcceptDrops(true);
  setFont(WindowFont(kWindowFontPoints));

  const int dpi_x = logicalDpiX();
  const int dpi_y = logicalDpiY();
  auto place = [&](QWidget* widget, int left, int top, int width, int height) {
    widget->setGeometry(TwipsRect(left, top, width, height, dpi_x, dpi_y));
  };
  setFixedSize(TwipsToPixels(6630, dpi_x), TwipsToPixels(4395, dpi_y));
  move(TwipsToPixels(1365, dpi_x), TwipsToPixels(2040, dpi_y));

  drive1_ = new DriveList(this);
  drive1_->setFont(WindowFont(9));
  place(drive1_, 3360, 2760, 3135, 300);

  dir1_ = new DirectoryList(this);
  dir1_->setFont(WindowFont(9));
  place(dir1_, 3360, 120, 3135, 2610);

  file1_ = new FileList(this);
  file1_->setFont(WindowFont(9));
  place(file1_, 120, 120, 3135, 2970);
  // A name longer than its list shows whole in a tooltip.
  ShowCutNamesInToolTips(*drive1_);
  ShowCutNamesInToolTips(*dir1_);
  ShowCutNamesInToolTips(*file1_);

  command1_ = new QPushButton(QString::fromUtf8(texts::kConvertCaption), this);
  command1_->setDefault(true);
  command1_->installEventFilter(this);
  place(command1_, 2640, 3720, 1815, 495);

  command2_ = new QPushButton(QString::fromUtf8(texts::kVersionCaption), this);
  place(command2_, 4680, 3720, 1695, 495);

  label1_ = new StatusLine(this);
  label1_->setAlignment(Qt::AlignCenter);
  label1_->setFont(WindowFont(kStatusPoints));
  label1_->setTextFormat(Qt::PlainText);
  place(label1_, 2640, 3240, 3735, 255);
  announcer_ = new Announcer(label1_);
  desktop_progress_ = new DesktopProgress(this);

  for (std::size_t k = 0; k < option1_.size(); ++k) {
    auto* option = new QRadioButton(QString::fromUtf8(texts::kLayoutCaptions[k]), this);
    place(option, 240, 3240 + 360 * static_cast<int>(k), 2175, 255);
    option1_[k] = option;
  }
  // The last layout, a line break every 16 bytes, is on when the window opens.
  option1_.back()->setChecked(true);
  // Tab enters the group on the option that is on, as a radio group does;
  // the arrow keys move within it.
  for (QRadioButton* option : option1_) {
    connect(option, &QRadioButton::toggled, this, &Form1::UpdateOptionTabStop);
  }
  UpdateOptionTabStop();

  std::vector<QWidget*> order = {drive1_, dir1_, file1_, command1_, command2_};
  order.insert(order.end(), option1_.begin(), option1_.end());
  for (std::size_t k = 0; k + 1 < order.size(); ++k) setTabOrder(order[k], order[k + 1]);
  drive1_->setFocus();
}

void Form1::DescribeControls() {
  // For screen readers. The buttons and options are named by their captions;
  // the status line by its text.
  drive1_->setAccessibleName(QString::fromUtf8(texts::kDriveName));
  // On Linux Qt names a combo box by its current entry: the description
  // says what it is.
  drive1_->setAccessibleDescription(QString::fromUtf8(texts::kDriveDescription));
  dir1_->setAccessibleName(QString::fromUtf8(texts::kFolderName));
  dir1_->setAccessibleDescription(QString::fromUtf8(texts::kFolderDescription));
  file1_->setAccessibleName(QString::fromUtf8(texts::kFileName));
  file1_->setAccessibleDescription(QString::fromUtf8(texts::kFileDescription));
  command1_->setAccessibleDescription(QString::fromUtf8(texts::kConvertDescription));
  command2_->setAccessibleDescription(QString::fromUtf8(texts::kVersionDescription));
  for (QRadioButton* option : option1_) {
    option->setAccessibleDescription(QString::fromUtf8(texts::kLayoutDescription));
  }
  label1_->setAccessibleDescription(QString::fromUtf8(texts::kStatusDescription));
}

void Form1::ConnectSignals() {
  connect(drive1_, &DriveList::driveChanged, this, &Form1::Drive1_Change);
  connect(dir1_, &DirectoryList::openRequested, this,
          [this](const QByteArray& path) { OpenDirectory(path.toStdString()); });
  connect(dir1_, &DirectoryList::directoryChanged, this, &Form1::Dir1_Change);
  connect(dir1_, &DirectoryList::openFailed, this, &Form1::OpenFailed);
  connect(dir1_, &DirectoryList::readingChanged, this, &Form1::UpdateReadingNotice);
  connect(file1_, &FileList::refreshingChanged, this, &Form1::UpdateReadingNotice);
  reading_slow_.setSingleShot(true);
  reading_slow_.setInterval(kReadingNoticeMs);
  connect(&reading_slow_, &QTimer::timeout, this, &Form1::ShowReadingNotice);
  folder_watcher_ = new FolderWatcher(this);
  connect(folder_watcher_, &FolderWatcher::changed, file1_, &FileList::refresh);
  connect(file1_, &QListWidget::itemDoubleClicked, this, &Form1::File1_DblClick);
  connect(command1_, &QPushButton::clicked, this, &Form1::Command1_Click);
  connect(command2_, &QPushButton::clicked, this, &Form1::Command2_Click);
}

void Form1::Form_Load() {
  BuildDigitTables(digits_.high, digits_.low);
  // The lists start at the working directory, as the drive list does.
  OpenDirectory(".");
}

void Form1::Drive1_Change() { OpenDirectory(drive1_->drive().toStdString()); }

void Form1::Dir1_Change() {
  file1_->setDirectory(dir1_->directory(), dir1_->listing());
  // Across a mount point the drive list follows, without its change event.
  drive1_->showVolumeOf(dir1_->directory());
  folder_watcher_->watch(dir1_->directory());
  if (!select_on_open_.empty()) {
    file1_->selectFiles(select_on_open_);
    file1_->setFocus();
    select_on_open_.clear();
  }
}

bool Form1::JustEnded() const {
  return conversion_ended_.isValid() && conversion_ended_.elapsed() < kSettleMs;
}

void Form1::File1_DblClick(QListWidgetItem* item) {
  if (job_running_) return;  // one conversion at a time
  // The file double-clicked, and only it, whatever else was selected; the
  // list shows what converts.
  file1_->setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
  RunConversion();
}

void Form1::Command1_Click() {
  if (converting_) {
    converting_ = false;  // the running conversion stops at its next progress point
    return;
  }
  if (job_running_) return;  // a second press while the abort takes effect
  RunConversion();
}

void Form1::Command2_Click() {
  // Not modal: a conversion goes on under it, and its abort button stays in
  // reach.
  if (version_box_ != nullptr && version_box_->isVisible()) {
    version_box_->raise();
    version_box_->activateWindow();
    return;
  }
  version_box_ = MakeMessageBox({.prompt = std::string(texts::kVersionName) + "\r\n" +
                                           std::string(texts::kVersionSignatureIndent, ' ') +
                                           texts::kVersionSignature,
                                 .icon = MessageIcon::kInformation,
                                 .title = texts::kVersionTitle});
  version_box_->setAttribute(Qt::WA_DeleteOnClose);
  version_box_->setModal(false);
  version_box_->show();
}

void Form1::UpdateOptionTabStop() {
  for (QRadioButton* option : option1_) {
    option->setFocusPolicy(option->isChecked() ? Qt::StrongFocus : Qt::ClickFocus);
  }
}

void Form1::OpenDirectory(const std::string& path) {
  ++folder_choice_;
  select_on_open_.clear();
  dir1_->setDirectory(path);
}

void Form1::OpenFailed(const std::exception_ptr& error) {
  select_on_open_.clear();
  // The highlight and the drive go back to where the user still is.
  dir1_->highlightDirectory();
  if (dir1_->directory().empty()) {
    drive1_->undoChange();
  } else {
    drive1_->showVolumeOf(dir1_->directory());
  }
  try {
    std::rethrow_exception(error);
  } catch (...) {
    ReportError();
  }
}

void Form1::UpdateReadingNotice() {
  reading_folder_ = dir1_->pendingDirectory();
  if (reading_folder_.empty() && file1_->refreshing()) reading_folder_ = file1_->directory();
  if (reading_folder_.empty()) {
    reading_slow_.stop();
    file1_->setNotice(QString());
    dir1_->viewport()->unsetCursor();
    file1_->viewport()->unsetCursor();
  } else if (!file1_->notice().isEmpty()) {
    ShowReadingNotice();  // another folder, already slow
  } else if (!reading_slow_.isActive()) {
    reading_slow_.start();
  }
}

void Form1::ShowReadingNotice() {
  if (reading_folder_.empty()) return;
  file1_->setNotice(QString::fromUtf8(texts::kReadingFolder) +
                    QString::fromUtf8(ShownName(reading_folder_)));
  // The arrow with a busy sign: the window still takes input.
  dir1_->viewport()->setCursor(Qt::BusyCursor);
  file1_->viewport()->setCursor(Qt::BusyCursor);
}

void Form1::RunConversion() {
  job_running_ = true;
  // It reads the list again as it ends; its own changes meanwhile are not
  // news.
  folder_watcher_->setPaused(true);
  announcer_->Withdraw();
  const std::vector<std::string> names = SelectedFileNames();
  unattended_.start();
  // From its first check or question on, no earlier result shows; its
  // first progress shows at once.
  ShowStatus(QString(), std::nullopt);
  ShowStatusNow();
  status_shown_.invalidate();
  const bool batch = names.size() > 1;
  const ConversionOutcome outcome = ConvBinToText(*this);
  // Input given while the conversion ended was meant for it: a queued
  // press of "中止" or a second click must not start another one.
  QCoreApplication::processEvents();
  command1_->setDown(false);
  job_running_ = false;
  folder_watcher_->setPaused(false);
  status_fill_.reset();
  ShowStatusNow();
  desktop_progress_->HideProgress();
  // A screen reader speaks the status line's changes only while it has the
  // focus, which it never has: its result is announced instead, once.
  // Progress is not. A batch always ends with a status, whatever its files'
  // outcomes.
  bool announce = batch;
  switch (outcome) {
    case ConversionOutcome::kFinished:
    case ConversionOutcome::kAborted:
    case ConversionOutcome::kFailed:
    case ConversionOutcome::kUnconfirmed:
      announce = true;
      NotifyIfUnseen(names);
      break;
    case ConversionOutcome::kRefused:   // its message box was spoken
    case ConversionOutcome::kDeclined:  // the status did not change
      break;
  }
  if (announce) announcer_->Announce(status_text_);
  conversion_ended_.start();
  // Watched for the moment after the end, in every control of the window;
  // the first event after it takes the watch away.
  qApp->installEventFilter(this);
  if (close_requested_) close();
}

void Form1::NotifyIfUnseen(const std::vector<std::string>& names) {
  // Not while any of its windows is active, and not for a window that is
  // closing, which a click could not bring back.
  if (close_requested_ || unattended_.elapsed() < kNotifyAfterMs ||
      QApplication::activeWindow() != nullptr || names.empty()) {
    return;
  }
  const QString what = names.size() == 1 ? QString::fromUtf8(ShownName(names.front()))
                                         : QString::number(names.size()) +
                                               QString::fromUtf8(texts::kNotifiedFilesAfter);
  desktop_progress_->Notify(status_text_, what);
}

void Form1::ReportError() {
  const ErrorReport report = DescribeCurrentException();
  ShowMessage({.prompt = FormatErrorReport(report)});
}

std::string Form1::SelectedFileName() { return file1_->selectedFileName(); }

std::vector<std::string> Form1::SelectedFileNames() { return file1_->selectedFileNames(); }

std::string Form1::ListedDirectory() { return file1_->directory(); }

int Form1::SelectedOption() {
  // The options are looked at in order and the last one on wins; none on
  // means the first.
  int selected = 0;
  for (std::size_t k = 0; k < option1_.size(); ++k) {
    if (option1_[k]->isChecked()) selected = static_cast<int>(k);
  }
  return selected;
}

QMessageBox* Form1::MakeMessageBox(const Message& message) {
  auto* box = new QMessageBox(this);
  box->setTextFormat(Qt::PlainText);
  box->setText(QString::fromStdString(message.prompt));
  box->setWindowTitle(message.title ? QString::fromStdString(*message.title)
                                    : QApplication::applicationName());
  switch (message.icon) {
    case MessageIcon::kInformation:
      box->setIcon(QMessageBox::Information);
      break;
    case MessageIcon::kQuestion:
      box->setIcon(QMessageBox::Question);
      break;
    case MessageIcon::kNone:
      box->setIcon(QMessageBox::NoIcon);
      break;
  }
  // Qt's standard buttons, in their translation (はい, いいえ, 全てはい,
  // 全ていいえ); Escape means No.
  switch (message.buttons) {
    case MessageButtons::kOk:
      box->setStandardButtons(QMessageBox::Ok);
      break;
    case MessageButtons::kYesNo:
    case MessageButtons::kYesNoToAll:
      FitQuestionLines(*box, *screen());
      box->setStandardButtons(message.buttons == MessageButtons::kYesNo
                                  ? QMessageBox::Yes | QMessageBox::No
                                  : QMessageBox::Yes | QMessageBox::No | QMessageBox::YesToAll |
                                        QMessageBox::NoToAll);
      box->setDefaultButton(message.second_button_default ? QMessageBox::No : QMessageBox::Yes);
      box->setEscapeButton(QMessageBox::No);
      break;
  }
  ScrollLongText(*box, *screen());
  return box;
}

MessageAnswer Form1::ShowMessage(const Message& message) {
  const std::unique_ptr<QMessageBox> box(MakeMessageBox(message));
  // A box that ends a conversion (a refusal, an error report, the summary
  // of a batch) shows over its final status, not over the last progress,
  // and the progress on the taskbar has gone.
  if (job_running_ && message.buttons == MessageButtons::kOk) {
    status_fill_.reset();
    desktop_progress_->HideProgress();
  }
  ShowStatusNow();
  const int answer = box->exec();
  // The user was here to answer it.
  if (job_running_) unattended_.start();
  if (message.buttons == MessageButtons::kOk) return MessageAnswer::kOk;
  switch (answer) {
    case QMessageBox::Yes:
      return MessageAnswer::kYes;
    case QMessageBox::YesToAll:
      return MessageAnswer::kYesToAll;
    case QMessageBox::NoToAll:
      return MessageAnswer::kNoToAll;
    default:
      return MessageAnswer::kNo;
  }
}

void Form1::SetStatus(const std::string& text) {
  ShowStatus(QString::fromStdString(text), std::nullopt);
}

void Form1::ShowProgress(const Progress& progress) {
  const double fraction = ProgressFraction(progress);
  // The status line is narrow: the name and the numbers give way as
  // progress_line.h says, so that the counts and the name always show. Before
  // the numbers give way to a percentage, the line is drawn smaller (as
  // ShowStatusNow does for any status), down to its least size.
  const ProgressLine line{.file = progress.file,
                          .files = progress.files,
                          .name = progress.name,
                          .done = progress.done,
                          .total = progress.total};
  const int room = label1_->contentsRect().width();
  QFont font = WindowFont(kStatusPoints);
  QString text = FitProgressLine(line, QFontMetrics(font), room);
  // The same sizes ShowStatusNow tries, so that it draws the text at the size
  // it was fitted for.
  for (qreal points = kStatusPoints - kStatusPointsStep;
       points >= kLeastStatusPoints && !text.contains(" / "); points -= kStatusPointsStep) {
    font.setPointSizeF(points);
    const QString smaller = FitProgressLine(line, QFontMetrics(font), room);
    if (smaller.contains(" / ")) text = smaller;
  }
  ShowStatus(text, fraction);
  desktop_progress_->ShowProgress(fraction);
}

void Form1::ShowStatus(const QString& text, std::optional<double> fill) {
  status_text_ = text;
  status_fill_ = fill;
  if (!job_running_ || !status_shown_.isValid() || status_shown_.elapsed() >= kStatusIntervalMs) {
    ShowStatusNow();
  }
}

void Form1::ShowStatusNow() {
  if (label1_->text() != status_text_) {
    // A status too long for the line is drawn smaller, never cut: every
    // digit of a size counts.
    QFont font = WindowFont(kStatusPoints);
    const qreal room = label1_->contentsRect().width();
    for (qreal points = kStatusPoints;
         points > kLeastStatusPoints && QFontMetricsF(font).horizontalAdvance(status_text_) > room;
         points -= kStatusPointsStep) {
      font.setPointSizeF(points - kStatusPointsStep);
    }
    if (label1_->font() != font) label1_->setFont(font);
    label1_->setText(status_text_);
  }
  label1_->SetFill(status_fill_);
  status_shown_.start();
}

void Form1::SetConvertCaption(const std::string& caption) {
  command1_->setText(QString::fromStdString(caption));
}

void Form1::PumpEvents() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void Form1::RefreshFileList() { file1_->refresh(); }

void Form1::keyPressEvent(QKeyEvent* event) {
  // Escape would reject the dialog and close the program.
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
  if (!JustEnded()) {
    qApp->removeEventFilter(this);  // the moment after an end is over
  } else if (IsStartingInput(*event) && watched->isWidgetType() &&
             static_cast<QWidget*>(watched)->window() == this) {
    return true;  // meant for the conversion that just ended
  }
  // A double-click on Command1 is one press: its second press would
  // otherwise restart the conversion that the first one aborted, or abort
  // the one that the first one started.
  if (watched == command1_ && event->type() == QEvent::MouseButtonDblClick) return true;
  return QDialog::eventFilter(watched, event);
}

void Form1::showEvent(QShowEvent* event) {
  // The native window exists now and is not mapped yet.
  if (!event->spontaneous()) AdvertiseFixedSize(*this);
  QDialog::showEvent(event);
}

void Form1::dragEnterEvent(QDragEnterEvent* event) {
  // Looked at once for the whole drag: it may carry hundreds of files. A
  // drop to be refused in words is taken, to be explained. A drag whose
  // paths the disk has not answered for yet is taken for now.
  const unsigned drag = ++drag_;
  drag_given_.reset();
  std::vector<std::string> paths = DraggedPaths(*event->mimeData());
  drag_for_window_ = !paths.empty();
  if (drag_for_window_) {
    const auto answered = [this, drag](const GivenPaths& given) {
      if (drag != drag_) return;  // that drag is over
      drag_given_ = given;
      drag_for_window_ = given.kind != GivenPaths::Kind::kNone;
    };
    if (const std::optional<GivenPaths> now = LookAt(std::move(paths), answered)) answered(*now);
  }
  dragMoveEvent(event);
}

void Form1::dragMoveEvent(QDragMoveEvent* event) {
  // None while a conversion runs.
  if (job_running_ || !drag_for_window_) {
    event->ignore();  // the drop cursor refuses it
  } else {
    event->acceptProposedAction();
  }
}

void Form1::dropEvent(QDropEvent* event) {
  const std::optional<GivenPaths> given = drag_given_;
  ++drag_;  // this drag is over
  drag_given_.reset();
  if (job_running_ || !drag_for_window_) {
    event->ignore();
    return;
  }
  if (!given.has_value()) {
    // The disk has not answered yet: the drop is taken, and what it gives is
    // opened or explained when it does.
    event->acceptProposedAction();
    TakeGivenPaths(DraggedPaths(*event->mimeData()));
    return;
  }
  switch (given->kind) {
    case GivenPaths::Kind::kNone:
      event->ignore();
      return;
    case GivenPaths::Kind::kRefused:
      // Explained once the drop has ended: a box now would hold the file
      // manager's drag until it is answered.
      event->ignore();
      break;
    case GivenPaths::Kind::kFolder:
    case GivenPaths::Kind::kFiles:
      event->acceptProposedAction();
      break;
  }
  TakeGiven(*given);
}

void Form1::OpenPaths(const std::vector<std::string>& paths, const std::string& base) {
  std::vector<std::string> absolute;
  for (const std::string& path : paths) {
    const bool named = !path.empty() && (path.front() == '/' || !base.empty());
    absolute.push_back(named ? CleanPath(path, base) : path);
  }
  TakeGivenPaths(std::move(absolute));
}

void Form1::TakeGivenPaths(std::vector<std::string> paths) {
  const unsigned choice = ++folder_choice_;
  auto take = [this, choice](const GivenPaths& given) {
    // Not once the user has chosen another folder or started a conversion
    // meanwhile.
    if (choice == folder_choice_ && !job_running_) TakeGiven(given);
  };
  if (const std::optional<GivenPaths> now = LookAt(std::move(paths), take)) take(*now);
}

std::optional<GivenPaths> Form1::LookAt(std::vector<std::string> paths,
                                        std::function<void(const GivenPaths&)> later) {
  ++looks_pending_;
  std::optional<GivenPaths> now =
      LookAtPaths(this, std::move(paths), kLookPatience,
                  [this, later = std::move(later)](const GivenPaths& given) {
                    --looks_pending_;
                    later(given);
                  });
  if (now.has_value()) --looks_pending_;
  return now;
}

void Form1::TakeGiven(const GivenPaths& given) {
  switch (given.kind) {
    case GivenPaths::Kind::kNone: {
      // Missing, or neither a listed file nor a folder: said with the path
      // as every name is shown.
      unusable_prompt_ =
          std::string(given.unusable_missing ? texts::kPathMissing : texts::kPathNotTaken) + "\n" +
          ShownName(given.unusable);
      QMetaObject::invokeMethod(this, "ExplainUnusablePath", Qt::QueuedConnection);
      return;
    }
    case GivenPaths::Kind::kRefused:
      QMetaObject::invokeMethod(this, "ExplainRefusedDrop", Qt::QueuedConnection);
      return;
    case GivenPaths::Kind::kFolder:
    case GivenPaths::Kind::kFiles:
      OpenOn(given.folder, given.names);
      return;
  }
}

void Form1::OpenOn(const std::string& folder, const std::vector<std::string>& names) {
  // The files are chosen once their folder shows; converting is left to the
  // user.
  OpenDirectory(folder);
  select_on_open_ = names;
}

void Form1::ExplainUnusablePath() {
  ShowMessage({.prompt = unusable_prompt_, .icon = MessageIcon::kInformation});
}

void Form1::ExplainRefusedDrop() {
  ShowMessage({.prompt = texts::kDropRefused, .icon = MessageIcon::kInformation});
}

void Form1::changeEvent(QEvent* event) {
  // A folder that reports no changes is read again when the user comes
  // back, as another program may have changed it meanwhile; not while a
  // read of it is still pending (a stalled share), which would only add one.
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && !job_running_ &&
      !folder_watcher_->watching() && dir1_->pendingDirectory().empty() && !file1_->refreshing()) {
    file1_->refresh();
  }
  QDialog::changeEvent(event);
}

void Form1::closeEvent(QCloseEvent* event) {
  if (job_running_) {
    // Abort first; the window closes when the conversion has stopped.
    converting_ = false;
    close_requested_ = true;
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

}  // namespace hexloom

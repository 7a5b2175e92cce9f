// SPDX-License-Identifier: MIT
// The real window on the offscreen platform, driven with QtTest.
#include "ui/form1.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeySequence>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStorageInfo>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidgetItemIterator>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "conversion/program_sentences.h"
#include "conversion/worker.h"
#include "files/io_sizes.h"
#include "tests/support/dump_reference.h"
#include "tests/support/listing_wait.h"
#include "tests/support/message_box_answerer.h"
#include "tests/support/system_call_faults.h"
#include "tests/support/test_files.h"
#include "ui/announcer.h"
#include "ui/application.h"
#include "ui/cut_name_tips.h"
#include "ui/directory_list.h"
#include "ui/drive_list.h"
#include "ui/file_list.h"
#include "ui/folder_reads.h"
#include "ui/folder_watcher.h"
#include "ui/progress_line.h"
#include "ui/twips.h"

namespace hexloom {
namespace {

using testing::kListingWaitMs;
using testing::MessageBoxAnswerer;
using testing::RandomBytes;
using testing::ReadFile;
using testing::ReferenceDump;
using testing::SystemCallFaults;
using testing::TempDir;
using testing::WaitForListing;
using testing::WriteFile;

QString U(const char* text) { return QString::fromUtf8(text); }

// The error report's text in the running locale.
QString ErrorText(int code) {
  return QString::number(code) + "-" +
         QString::fromStdString(std::generic_category().message(code));
}

QStringList Items(QListWidget* list) {
  QStringList items;
  for (int k = 0; k < list->count(); ++k) items << list->item(k)->text().trimmed();
  return items;
}

// The directory list's names, top to bottom.
QStringList Items(QTreeWidget* tree) {
  QStringList items;
  for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it) items << (*it)->text(0);
  return items;
}

QTreeWidgetItem* DirItem(DirectoryList* list, const QString& name) {
  const auto found = list->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
  return found.isEmpty() ? nullptr : found.first();
}

// The part of `view`'s viewport that its rows cover.
QRect RowsRect(const QAbstractItemView* view, const QModelIndex& parent = {}) {
  QRect rows;
  for (int k = 0; k < view->model()->rowCount(parent); ++k) {
    const QModelIndex index = view->model()->index(k, 0, parent);
    rows |= view->visualRect(index) | RowsRect(view, index);
  }
  return rows;
}

// The middle of the file list's row for `name`, in its viewport.
QPoint RowCenter(FileList* list, const QString& name) {
  const auto found = list->findItems(name, Qt::MatchExactly);
  return found.isEmpty() ? QPoint() : list->visualItemRect(found.first()).center();
}

QStringList SelectedNames(Form1& form) {
  QStringList names;
  for (const std::string& name : form.SelectedFileNames()) names << QString::fromStdString(name);
  return names;
}

// The boxes among `seen` with `title`, and the others.
std::pair<std::vector<testing::SeenBox>, std::vector<testing::SeenBox>> SplitByTitle(
    const std::vector<testing::SeenBox>& seen, const QString& title) {
  std::pair<std::vector<testing::SeenBox>, std::vector<testing::SeenBox>> split;
  for (const auto& box : seen) (box.title == title ? split.first : split.second).push_back(box);
  return split;
}

void Select(FileList* list, const QString& name) {
  const auto found = list->findItems(name, Qt::MatchExactly);
  QVERIFY2(!found.isEmpty(), qPrintable(name));
  list->setCurrentItem(found.first());
  found.first()->setSelected(true);
}

// Reads that take a while, as from a slow disk, so that a conversion is
// still running when the window's events next run.
std::unique_ptr<SystemCallFaults> SlowReads() {
  auto faults = std::make_unique<SystemCallFaults>();
  faults->Before(sys::Call::kRead, SystemCallFaults::kEvery,
                 [] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); });
  return faults;
}

// The tooltip with a cut name, while one shows; it is plain text.
QLabel* NameTip() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* tip = qobject_cast<QLabel*>(widget);
    if (tip != nullptr && tip->isVisible() && tip->objectName() == kNameTipObjectName) {
      if (tip->textFormat() != Qt::PlainText) return nullptr;
      return tip;
    }
  }
  return nullptr;
}

// Whether `text` reads as plain, visible text: no line breaks, controls
// or bidirectional controls, which would hide or reorder what follows.
bool ReadsPlain(const QString& text) {
  for (const QChar c : text) {
    if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
        c == QChar::ParagraphSeparator) {
      return false;
    }
    switch (c.direction()) {
      case QChar::DirLRE:
      case QChar::DirRLE:
      case QChar::DirLRO:
      case QChar::DirRLO:
      case QChar::DirPDF:
      case QChar::DirLRI:
      case QChar::DirRLI:
      case QChar::DirFSI:
      case QChar::DirPDI:
        return false;
      default:
        break;
    }
    if (c.unicode() == 0x200E || c.unicode() == 0x200F || c.unicode() == 0x061C) return false;
  }
  return true;
}

// The version box, while one shows.
QMessageBox* VersionBox() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    if (box != nullptr && box->isVisible()) return box;
  }
  return nullptr;
}

// Timers run while the job pumps events, so this runs at its first pump
// when the job is started with click(), which processes no events before
// it; with SlowReads() the conversion is still running then.
// A timer of its own rather than QTimer::singleShot with a functor, which the
// static analyzer takes for a leak.
void AtFirstPump(std::function<void()> action) {
  auto* timer = new QTimer(QCoreApplication::instance());
  timer->setSingleShot(true);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, action = std::move(action)] {
    timer->deleteLater();
    action();
  });
  timer->start(0);
}

// Counts the events of one type that reach a widget while it lives.
class EventCounter : public QObject {
 public:
  EventCounter(QObject* watched, QEvent::Type type, int* count)
      : watched_(watched), type_(type), count_(count) {
    watched_->installEventFilter(this);
  }
  ~EventCounter() override { watched_->removeEventFilter(this); }
  EventCounter(const EventCounter&) = delete;
  EventCounter& operator=(const EventCounter&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == watched_ && event->type() == type_) ++*count_;
    return false;
  }

 private:
  QObject* watched_;
  QEvent::Type type_;
  int* count_;
};

// Runs `action` for each message box as it shows, before it is answered.
class OnShow : public QObject {
 public:
  explicit OnShow(std::function<void(QWidget*)> action) : action_(std::move(action)) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~OnShow() override { QCoreApplication::instance()->removeEventFilter(this); }
  OnShow(const OnShow&) = delete;
  OnShow& operator=(const OnShow&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* box = qobject_cast<QMessageBox*>(watched);
    if (box != nullptr && event->type() == QEvent::Show) action_(box);
    return false;
  }

 private:
  std::function<void(QWidget*)> action_;
};

// A widget as it paints itself at `scale` device pixels to a pixel.
QImage Painted(QWidget& widget, qreal scale) {
  QImage image(widget.size() * scale, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  image.fill(Qt::transparent);
  widget.render(&image);
  return image;
}

// A dark desktop theme's colours (Breeze Dark's).
QPalette DarkPalette() {
  QPalette palette(QColor(0x31, 0x36, 0x3b));
  palette.setColor(QPalette::WindowText, QColor(0xfc, 0xfc, 0xfc));
  palette.setColor(QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
  palette.setColor(QPalette::HighlightedText, QColor(0xfc, 0xfc, 0xfc));
  return palette;
}

// Holds the lists' reads of `folder` until Release, its end or ten seconds,
// as a share that has stopped answering holds them.
class HeldFolder {
 public:
  explicit HeldFolder(std::string folder) : state_(std::make_shared<State>()) {
    SetFolderReadHook([state = state_, folder = std::move(folder)](const std::string& path) {
      if (path != folder) return;
      std::unique_lock<std::mutex> lock(state->mutex);
      state->changed.wait_for(lock, std::chrono::seconds(10), [&] { return state->released; });
    });
  }
  ~HeldFolder() {
    Release();
    SetFolderReadHook(nullptr);
  }
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;

  void Release() {
    {
      const std::lock_guard<std::mutex> lock(state_->mutex);
      state_->released = true;
    }
    state_->changed.notify_all();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
  };
  std::shared_ptr<State> state_;
};

class Form1Test : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    MessageBoxAnswerer::TakeUnexpected();  // watches from here on
    dir_ = std::make_unique<TempDir>();
    QDir::setCurrent(QString::fromStdString(dir_->path()));
  }
  void cleanup() {
    form_.reset();
    QDir::setCurrent(QDir::rootPath());
    dir_.reset();
    // A box nobody expected was closed so as not to hang the suite; it is
    // still a failure of the test that showed it.
    for (const auto& box : MessageBoxAnswerer::TakeUnexpected()) {
      QFAIL(
          qPrintable(QStringLiteral("unexpected message box \"%1\": %2").arg(box.title, box.text)));
    }
  }

  void opensInItsInitialState() {
    WriteFile(*dir_ / "a.txt", "x");
    Form1& form = Open();
    QCOMPARE(form.windowTitle(), U("バイナリダンプソフト Hexloom"));
    QVERIFY(form.Option1(2)->isChecked());
    QVERIFY(!form.Option1(0)->isChecked());
    QVERIFY(!form.Option1(1)->isChecked());
    QCOMPARE(form.Label1()->text(), QString());
    QCOMPARE(form.Command1()->text(), U("コンバート"));
    QVERIFY(form.Command1()->isDefault());
    QCOMPARE(form.Command2()->text(), U("バージョン情報"));
    QVERIFY(!form.Converting());
    QCOMPARE(static_cast<char>(form.HighDigit()[0xAB]), 'A');
    QCOMPARE(static_cast<char>(form.LowDigit()[0xAB]), 'B');
    QCOMPARE(form.File1()->directory(), std::string(dir_->path()));
    QCOMPARE(Items(form.File1()), QStringList{"a.txt"});
    QCOMPARE(form.Dir1()->directory(), std::string(dir_->path()));
    QCOMPARE(QApplication::applicationName(), QStringLiteral("hexloom"));
    QVERIFY(!form.windowIcon().isNull());
    // The window's font is drawn with its metric-compatible substitute.
    QCOMPARE(QFontInfo(form.font()).family(), QStringLiteral("IPAPGothic"));
    QCOMPARE(QFontInfo(QApplication::font()).family(), QStringLiteral("IPAPGothic"));
    QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
  }

  // Each control's place in pixels at 96 DPI (written out, not computed from
  // the layout's twips) and its font size in points.
  void laysOutEveryControlFromTheTable_data() {
    QTest::addColumn<int>("control");
    QTest::addColumn<QRect>("at96dpi");
    QTest::addColumn<qreal>("points");
    QTest::newRow("Drive1") << 0 << QRect(224, 184, 209, 20) << 9.0;
    QTest::newRow("Dir1") << 1 << QRect(224, 8, 209, 174) << 9.0;
    QTest::newRow("File1") << 2 << QRect(8, 8, 209, 198) << 9.0;
    QTest::newRow("Command1") << 3 << QRect(176, 248, 121, 33) << 11.25;
    QTest::newRow("Command2") << 4 << QRect(312, 248, 113, 33) << 11.25;
    QTest::newRow("Label1") << 5 << QRect(176, 216, 249, 17) << 12.0;
    QTest::newRow("Option1(0)") << 6 << QRect(16, 216, 145, 17) << 11.25;
    QTest::newRow("Option1(1)") << 7 << QRect(16, 240, 145, 17) << 11.25;
    QTest::newRow("Option1(2)") << 8 << QRect(16, 264, 145, 17) << 11.25;
  }

  void laysOutEveryControlFromTheTable() {
    QFETCH(int, control);
    QFETCH(QRect, at96dpi);
    QFETCH(qreal, points);
    Form1& form = Open();
    QWidget* const controls[] = {form.Drive1(),   form.Dir1(),     form.File1(),
                                 form.Command1(), form.Command2(), form.Label1(),
                                 form.Option1(0), form.Option1(1), form.Option1(2)};
    QWidget* const widget = controls[control];
    // The offscreen platform's DPI; other DPIs scale as convertsTwipsAtAnyDpi shows.
    QCOMPARE(form.logicalDpiX(), 96);
    QCOMPARE(form.logicalDpiY(), 96);
    QCOMPARE(widget->geometry(), at96dpi);
    QCOMPARE(widget->font().family(), U("ＭＳ Ｐゴシック"));
    QCOMPARE(widget->font().pointSizeF(), points);
    QCOMPARE(widget->font().weight(), QFont::Normal);
  }

  // A twip is 1/1440 inch; a part of a pixel rounds to the nearest.
  void convertsTwipsAtAnyDpi_data() {
    QTest::addColumn<int>("twips");
    QTest::addColumn<int>("dpi");
    QTest::addColumn<int>("pixels");
    QTest::newRow("96 DPI, whole") << 6630 << 96 << 442;
    QTest::newRow("96 DPI, a part rounds down") << 3136 << 96 << 209;
    QTest::newRow("96 DPI, a part rounds up") << 3143 << 96 << 210;
    QTest::newRow("120 DPI, a quarter rounds down") << 3135 << 120 << 261;
    QTest::newRow("144 DPI, half rounds up") << 3135 << 144 << 314;
    QTest::newRow("192 DPI") << 4395 << 192 << 586;
  }

  void convertsTwipsAtAnyDpi() {
    QFETCH(int, twips);
    QFETCH(int, dpi);
    QFETCH(int, pixels);
    QCOMPARE(TwipsToPixels(twips, dpi), pixels);
  }

  void laysOutTheWindowInTabOrder() {
    Form1& form = Open();
    QCOMPARE(form.size(), QSize(442, 293));
    QCOMPARE(form.minimumSize(), form.maximumSize());  // fixed
    QCOMPARE(form.Label1()->alignment(), Qt::AlignCenter);
    QCOMPARE(form.Label1()->focusPolicy(), Qt::NoFocus);
    QCOMPARE(form.Option1(0)->text(), U("改行なし"));
    QCOMPARE(form.Option1(1)->text(), U("10バイトごとに改行"));
    QCOMPARE(form.Option1(2)->text(), U("16バイトごとに改行"));

    // Tab order: Drive1, Dir1, File1, Command1, Command2, the option group.
    QWidget* const order[] = {form.Drive1(),   form.Dir1(),     form.File1(),    form.Command1(),
                              form.Command2(), form.Option1(0), form.Option1(1), form.Option1(2)};
    const auto in_order = [&](QWidget* w) {
      return std::find(std::begin(order), std::end(order), w) != std::end(order);
    };
    for (std::size_t k = 0; k + 1 < std::size(order); ++k) {
      QWidget* next = order[k]->nextInFocusChain();
      while (!in_order(next)) next = next->nextInFocusChain();
      QCOMPARE(next, order[k + 1]);
    }
  }

  // A folder that takes a while to read says so over the file list, with
  // busy cursors, and input goes on: another folder chosen meanwhile shows,
  // and the first one's listing, when it comes, is dropped.
  void aLaterFolderChoiceSupersedesAPendingOne() {
    std::filesystem::create_directories(*dir_ / "slow");
    std::filesystem::create_directories(*dir_ / "quick");
    WriteFile(*dir_ / "here.dat", "x");
    WriteFile(*dir_ / "slow/in-slow.dat", "x");
    WriteFile(*dir_ / "quick/in-quick.dat", "x");
    Form1& form = Open();
    DirectoryList* dir1 = form.Dir1();
    FileList* file1 = form.File1();
    HeldFolder held(*dir_ / "slow");
    dir1->setCurrentItem(DirItem(dir1, "slow"));
    QTest::keyClick(dir1, Qt::Key_Space);
    QTRY_VERIFY_WITH_TIMEOUT(!file1->notice().isEmpty(), testing::kListingWaitMs);
    QCOMPARE(file1->notice(),
             U("フォルダーを読み込んでいます: ") + QString::fromStdString(*dir_ / "slow"));
    QCOMPARE(file1->viewport()->cursor().shape(), Qt::BusyCursor);
    QCOMPARE(dir1->viewport()->cursor().shape(), Qt::BusyCursor);
    // Meanwhile the lists are those of the folder the user is in.
    QCOMPARE(dir1->directory(), dir_->path());
    QCOMPARE(Items(file1), QStringList{"here.dat"});

    dir1->setCurrentItem(DirItem(dir1, "quick"));
    QTest::keyClick(dir1, Qt::Key_Space);
    QVERIFY(WaitForListing(form));
    QCOMPARE(dir1->directory(), std::string(*dir_ / "quick"));
    QCOMPARE(Items(file1), QStringList{"in-quick.dat"});
    QCOMPARE(file1->notice(), QString());
    QVERIFY(!file1->viewport()->testAttribute(Qt::WA_SetCursor));
    QVERIFY(!dir1->viewport()->testAttribute(Qt::WA_SetCursor));

    held.Release();
    WaitForWorkerThreads();
    QTest::qWait(200);  // the window looks at a finished read within 50 ms
    QCOMPARE(dir1->directory(), std::string(*dir_ / "quick"));
    QCOMPARE(Items(file1), QStringList{"in-quick.dat"});
  }

  // The file list follows its folder: a file another program creates
  // appears, one it deletes goes, and the selection stays.
  void theFileListFollowsItsFolder() {
    WriteFile(*dir_ / "kept.dat", "x");
    WriteFile(*dir_ / "going.dat", "x");
    Form1& form = Open();
    QTRY_VERIFY_WITH_TIMEOUT(form.Watcher()->watching(), testing::kListingWaitMs);
    Select(form.File1(), "kept.dat");
    QProcess other;
    other.setWorkingDirectory(QString::fromStdString(dir_->path()));
    other.start("sh", {"-c", "echo x >new.dat && rm going.dat"});
    QVERIFY(other.waitForFinished(10000));
    QCOMPARE(other.exitCode(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(Items(form.File1()), (QStringList{"kept.dat", "new.dat"}),
                              testing::kListingWaitMs);
    QCOMPARE(SelectedNames(form), QStringList{"kept.dat"});
    QCOMPARE(form.File1()->currentItem()->text(), QStringLiteral("kept.dat"));
  }

  // A file another program adds after the folder was read and before its
  // watch was set shows too.
  void theFileListSeesAChangeBeforeItsWatch() {
    std::filesystem::create_directories(*dir_ / "sub");
    WriteFile(*dir_ / "sub/early.dat", "x");
    Form1& form = Open();
    const std::string sub = *dir_ / "sub";
    auto looks = std::make_shared<std::atomic<int>>(0);
    // The first look at "sub" reads it, the second sets its watch.
    SetFolderReadHook([sub, looks](const std::string& path) {
      if (path == sub && ++*looks == 2) WriteFile(std::filesystem::path(sub) / "late.dat", "x");
    });
    form.Dir1()->setCurrentItem(DirItem(form.Dir1(), "sub"));
    QTest::keyClick(form.Dir1(), Qt::Key_Space);
    // The watch of the folder before goes as this one shows.
    QVERIFY(WaitForListing(form));
    QCOMPARE(form.File1()->directory(), sub);
    QTRY_VERIFY_WITH_TIMEOUT(form.Watcher()->watching(), testing::kListingWaitMs);
    SetFolderReadHook(nullptr);
    // The refresh the watch sets off, 150 ms on, may have looked a third
    // time already on a busy machine.
    QVERIFY(looks->load() >= 2);
    QTRY_COMPARE_WITH_TIMEOUT(Items(form.File1()), (QStringList{"early.dat", "late.dat"}),
                              testing::kListingWaitMs);
  }

  // After a conversion the list is read again, its dump appears, and the
  // file chosen stays chosen.
  void aRefreshAfterAConversionKeepsTheSelection() {
    WriteFile(*dir_ / "a.dat", "x");
    WriteFile(*dir_ / "b.dat", "x");
    WriteFile(*dir_ / "c.dat", "x");
    Form1& form = Open();
    Select(form.File1(), "b.dat");
    QTest::mouseClick(form.Command1(), Qt::LeftButton);
    QCOMPARE(form.Label1()->text(), U("終了"));
    QVERIFY(WaitForListing(form));
    QCOMPARE(Items(form.File1()), (QStringList{"a.dat", "b.bin", "b.dat", "c.dat"}));
    QCOMPARE(SelectedNames(form), QStringList{"b.dat"});
    QCOMPARE(form.File1()->currentItem()->text(), QStringLiteral("b.dat"));
  }

  void listsStayChained() {
    std::filesystem::create_directories(*dir_ / "sub/deeper");
    WriteFile(*dir_ / "sub/f.txt", "x");
    WriteFile(*dir_ / "top.txt", "x");
    Form1& form = Open();
    QVERIFY(Items(form.Dir1()).contains("sub"));

    // Opening a directory moves the file list with it.
    form.Dir1()->setCurrentItem(DirItem(form.Dir1(), "sub"));
    QTest::keyClick(form.Dir1(), Qt::Key_Space);
    QVERIFY(WaitForListing(form));
    QCOMPARE(form.Dir1()->directory(), std::string(*dir_ / "sub"));
    QCOMPARE(Items(form.File1()), QStringList{"f.txt"});
    QVERIFY(Items(form.Dir1()).contains("deeper"));

    // Choosing a drive moves both lists to its root.
    const TempDir other;
    WriteFile(other / "on-other-drive.dat", "x");
    form.Drive1()->addDrive(QString::fromStdString(other.path()), "other");
    const int index = form.Drive1()->count() - 1;
    form.Drive1()->setCurrentIndex(index);
    emit form.Drive1()->activated(index);
    QVERIFY(WaitForListing(form));
    QCOMPARE(form.Dir1()->directory(), std::string(other.path()));
    QCOMPARE(form.File1()->directory(), std::string(other.path()));
    QCOMPARE(Items(form.File1()), QStringList{"on-other-drive.dat"});

    // A drive that cannot be read reports the error and changes nothing.
    form.Drive1()->addDrive(QString::fromStdString(*dir_ / "no-such-drive"), "gone");
    MessageBoxAnswerer answerer({QMessageBox::Ok});
    const int bad = form.Drive1()->count() - 1;
    form.Drive1()->setCurrentIndex(bad);
    emit form.Drive1()->activated(bad);
    QVERIFY(WaitForListing(form));
    QCOMPARE(answerer.seen().size(), std::size_t{1});
    QCOMPARE(answerer.seen()[0].text, ErrorText(ENOENT));
    QCOMPARE(answerer.seen()[0].title, QStringLiteral("hexloom"));
    QCOMPARE(form.Drive1()->drive(), QString::fromStdString(other.path()));
    QCOMPARE(form.File1()->directory(), std::string(other.path()));
  }

  // The directory list is a tree: open folders from the root down to the
  // current directory, closed ones below it, depth drawn as indentation,
  // bare names that typing finds, rows as tall as the file list's.
  void directoryListIsATree() {
    for (const char* name : {"alpha", "beta", "deeper"})
      std::filesystem::create_directory(*dir_ / name);
    WriteFile(*dir_ / "f.txt", "x");
    Form1& form = Open();
    DirectoryList* dir1 = form.Dir1();

    // Ancestors, each one level deeper and drawn further right.
    QStringList chain;
    for (QTreeWidgetItem* item = dir1->currentItem(); item != nullptr; item = item->parent()) {
      chain.prepend(item->text(0));
      if (item->parent() != nullptr) {
        QVERIFY(dir1->visualItemRect(item).left() > dir1->visualItemRect(item->parent()).left());
      }
    }
    QStringList expected{"/"};
    for (const auto& part : std::filesystem::path(dir_->path()).relative_path()) {
      expected << QString::fromStdString(part.string());
    }
    QCOMPARE(chain, expected);
    QTreeWidgetItem* here = dir1->currentItem();
    QCOMPARE(DirectoryList::PathOf(here), dir_->path());
    QCOMPARE(here->childCount(), 3);

    const QImage open = here->icon(0).pixmap(dir1->iconSize()).toImage();
    const QImage closed = here->child(0)->icon(0).pixmap(dir1->iconSize()).toImage();
    QVERIFY(open != closed);
    for (QTreeWidgetItem* item = here->parent(); item != nullptr; item = item->parent()) {
      QCOMPARE(item->icon(0).pixmap(dir1->iconSize()).toImage(), open);
    }
    for (int k = 0; k < here->childCount(); ++k) {
      QCOMPARE(here->child(k)->icon(0).pixmap(dir1->iconSize()).toImage(), closed);
      QCOMPARE(DirectoryList::PathOf(here->child(k)),
               *dir_ / here->child(k)->text(0).toStdString());
    }

    QCOMPARE(dir1->visualItemRect(here).height(),
             form.File1()->visualItemRect(form.File1()->item(0)).height());

    // Type-to-find, then Space opens what was found.
    dir1->setFocus();
    QTest::keyClicks(dir1, "de");
    QCOMPARE(dir1->currentItem()->text(0), QStringLiteral("deeper"));
    QTest::keyClick(dir1, Qt::Key_Space);
    QVERIFY(WaitForListing(form));
    QCOMPARE(dir1->directory(), *dir_ / "deeper");
  }

  // Another folder's file list starts at its top, with the keyboard's first
  // stop in view: Tab, Space and Enter convert the file the user sees.
  void anotherFolderStartsAtTheTop() {
    for (const std::string sub : {"a", "b"}) {
      std::filesystem::create_directory(*dir_ / sub);
      for (int k = 0; k < 200; ++k) {
        WriteFile(*dir_ / (sub + QString("/f%1.dat").arg(k, 3, 10, QChar('0')).toStdString()), "x");
      }
    }
    Form1& form = Open();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.Dir1()->setDirectory(*dir_ / "a");
    QVERIFY(WaitForListing(form));
    FileList* file1 = form.File1();
    file1->setCurrentRow(file1->count() - 1);
    file1->scrollToBottom();
    QVERIFY(file1->verticalScrollBar()->value() > 0);

    form.Dir1()->setDirectory(*dir_ / "b");
    QVERIFY(WaitForListing(form));
    QCOMPARE(file1->verticalScrollBar()->value(), 0);
    form.Dir1()->setFocus();
    QTest::keyClick(form.Dir1(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), file1);
    QVERIFY(file1->viewport()->rect().contains(file1->visualItemRect(file1->currentItem())));
    QTest::keyClick(file1, Qt::Key_Space);
    QTest::keyClick(file1, Qt::Key_Return);
    QCOMPARE(ReadFile(*dir_ / "b/f000.bin"), std::string("78\r\n"));
  }

  // A list longer than the part laid out at once: a file given far down
  // shows in view, chosen; the list read again stays where the user
  // scrolled it; the keys move over all of it as soon as it shows.
  void aLongListShowsItsChosenFileAndKeepsItsPlace() {
    constexpr int kFiles = 2500;
    std::filesystem::create_directory(*dir_ / "long");
    for (int k = 0; k < kFiles; ++k) {
      WriteFile(*dir_ / ("long/" + QString("f%1.dat").arg(k, 4, 10, QChar('0')).toStdString()),
                "x");
    }
    Form1& form = Open();
    FileList* file1 = form.File1();
    form.OpenPaths({*dir_ / "long/f2400.dat"}, dir_->path());
    QVERIFY(WaitForListing(form));
    QCOMPARE(SelectedNames(form), QStringList{"f2400.dat"});
    QCOMPARE(file1->currentItem()->text(), QStringLiteral("f2400.dat"));
    QVERIFY(file1->viewport()->rect().contains(file1->visualItemRect(file1->currentItem())));

    file1->scrollToBottom();
    const int bottom = file1->verticalScrollBar()->value();
    QVERIFY(bottom > 0);
    WriteFile(*dir_ / "long/f9999.dat", "x");
    file1->refresh();
    QVERIFY(WaitForListing(form));
    QCOMPARE(file1->count(), kFiles + 1);
    QCOMPARE(file1->verticalScrollBar()->value(), bottom);
    QCOMPARE(SelectedNames(form), QStringList{"f2400.dat"});

    // Opened again, Down then End at once go to its last file.
    form.Dir1()->setDirectory(*dir_ / "long");
    QVERIFY(WaitForListing(form));
    file1->setFocus();
    QTest::keyClick(file1, Qt::Key_Down);
    QTest::keyClick(file1, Qt::Key_End);
    QCOMPARE(SelectedNames(form), QStringList{"f9999.dat"});
    QVERIFY(file1->viewport()->rect().contains(file1->visualItemRect(file1->currentItem())));
  }

  // A double-click anywhere on a row acts on that row, as in a file manager:
  // right of a name too (the directory list's column is only as wide as its
  // longest name, so most of a row lies right of it). Off the rows it does
  // nothing, even with a file selected: below them in the lists, and on the
  // drive list's face, which only opens its list.
  void aDoubleClickActsOnTheRowItLandsOn_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("on_a_row");
    QTest::newRow("Dir1, right of a folder's name") << "Dir1" << true;
    QTest::newRow("Dir1, below the rows") << "Dir1" << false;
    QTest::newRow("File1, right of a file's name") << "File1" << true;
    QTest::newRow("File1, below the rows") << "File1" << false;
    QTest::newRow("Drive1's list, right of a drive's name") << "Drive1" << true;
    QTest::newRow("Drive1, right of the chosen drive's name") << "Drive1" << false;
  }
  void aDoubleClickActsOnTheRowItLandsOn() {
    QFETCH(QString, control);
    QFETCH(bool, on_a_row);
    const auto bytes = RandomBytes(40, 8);
    std::filesystem::create_directory(*dir_ / "sub");
    WriteFile(*dir_ / "sub/in-sub.dat", "x");
    WriteFile(*dir_ / "data.dat", bytes);
    WriteFile(*dir_ / "other.dat", "x");
    const TempDir drive;
    WriteFile(drive / "on-the-drive.dat", "x");
    Form1& form = Open();
    form.Drive1()->addDrive(QString::fromStdString(drive.path()), "drive");
    Select(form.File1(), "other.dat");

    // Where it lands: on the row of "sub", "data.dat" or the added drive, or
    // off the rows.
    QWidget* target = nullptr;
    QPoint at;
    if (control == "Drive1" && !on_a_row) {
      target = form.Drive1();
      at = {target->width() * 3 / 4, target->height() / 2};
      QVERIFY(target->fontMetrics().horizontalAdvance(form.Drive1()->currentText()) + 8 < at.x());
    } else {
      QAbstractItemView* view = nullptr;
      QModelIndex row;
      if (control == "Dir1") {
        view = form.Dir1();
        row = view->model()->index(0, 0, view->currentIndex());
      } else if (control == "File1") {
        view = form.File1();
        row = view->model()->index(0, 0);  // data.dat, then other.dat
      } else {
        form.Drive1()->showPopup();
        view = form.Drive1()->view();
        row = view->model()->index(form.Drive1()->count() - 1, 0);
      }
      target = view->viewport();
      if (on_a_row) {
        const QRect rect = view->visualRect(row);
        at = {target->width() - 2, rect.center().y()};
        // Clear of the name and its picture.
        QVERIFY(rect.left() + view->iconSize().width() + 8 +
                    view->fontMetrics().horizontalAdvance(row.data().toString()) <
                at.x());
      } else {
        at = {target->width() / 2, RowsRect(view).bottom() + 3};
        QVERIFY(target->rect().contains(at));
      }
    }
    QTest::mouseClick(target, Qt::LeftButton, {}, at);
    QTest::mouseDClick(target, Qt::LeftButton, {}, at);
    QVERIFY(WaitForListing(form));

    std::string folder = dir_->path();
    if (on_a_row && control == "Dir1") folder = *dir_ / "sub";
    if (on_a_row && control == "Drive1") folder = drive.path();
    QCOMPARE(form.Dir1()->directory(), folder);
    QCOMPARE(form.File1()->directory(), folder);
    if (on_a_row && control == "File1") {
      QCOMPARE(ReadFile(*dir_ / "data.bin"), ReferenceDump(bytes, 2));
      QCOMPARE(form.Label1()->text(), U("終了"));
    } else {
      QCOMPARE(dir_->Names(), (std::vector<std::string>{"data.dat", "other.dat", "sub"}));
      QCOMPARE(form.Label1()->text(), QString());
    }
  }

  // A folder that cannot be opened reports why, and the directory list's
  // highlight goes back to the folder whose files are listed.
  void aFolderThatCannotBeOpenedLeavesTheHighlightWhereTheUserIs_data() {
    QTest::addColumn<bool>("by_double_click");
    QTest::addColumn<bool>("replaced_by_a_file");
    QTest::addColumn<int>("error");
    QTest::newRow("removed, Space") << false << false << ENOENT;
    QTest::newRow("removed, double-click") << true << false << ENOENT;
    QTest::newRow("now a file, Space") << false << true << ENOTDIR;
  }
  void aFolderThatCannotBeOpenedLeavesTheHighlightWhereTheUserIs() {
    QFETCH(bool, by_double_click);
    QFETCH(bool, replaced_by_a_file);
    QFETCH(int, error);
    std::filesystem::create_directory(*dir_ / "gone");
    WriteFile(*dir_ / "here.txt", "x");
    Form1& form = Open();
    std::filesystem::remove(*dir_ / "gone");
    if (replaced_by_a_file) WriteFile(*dir_ / "gone", "x");

    DirectoryList* dir1 = form.Dir1();
    QTreeWidgetItem* gone = DirItem(dir1, "gone");
    MessageBoxAnswerer ok({QMessageBox::Ok});
    if (by_double_click) {
      const QPoint at = dir1->visualItemRect(gone).center();
      QTest::mouseClick(dir1->viewport(), Qt::LeftButton, {}, at);
      QTest::mouseDClick(dir1->viewport(), Qt::LeftButton, {}, at);
    } else {
      dir1->setCurrentItem(gone);
      QTest::keyClick(dir1, Qt::Key_Space);
    }
    QVERIFY(WaitForListing(form));
    QCOMPARE(ok.seen().size(), std::size_t{1});
    QCOMPARE(ok.seen()[0].text, ErrorText(error));
    QCOMPARE(dir1->directory(), dir_->path());
    QCOMPARE(DirectoryList::PathOf(dir1->currentItem()), dir_->path());
    QCOMPARE(dir1->selectedItems(), QList<QTreeWidgetItem*>{dir1->currentItem()});
    QCOMPARE(Items(form.File1()), QStringList{"here.txt"});
  }

  // Names that are not valid UTF-8 open and convert, folders as well as
  // files.
  void namesThatAreNotUtf8Work() {
    const std::string folder = *dir_ / "bad-\xff\xfe-folder";
    std::filesystem::create_directory(folder);
    WriteFile(folder + "/data-\xe9.dat", "AB");
    Form1& form = Open();
    QTreeWidgetItem* item = nullptr;
    for (int k = 0; k < form.Dir1()->currentItem()->childCount(); ++k) {
      if (DirectoryList::PathOf(form.Dir1()->currentItem()->child(k)) == folder) {
        item = form.Dir1()->currentItem()->child(k);
      }
    }
    QVERIFY(item != nullptr);
    form.Dir1()->setCurrentItem(item);
    QTest::keyClick(form.Dir1(), Qt::Key_Space);
    QVERIFY(WaitForListing(form));
    QCOMPARE(form.Dir1()->directory(), folder);
    QCOMPARE(form.File1()->directory(), folder);
    QCOMPARE(form.File1()->count(), 1);
    form.File1()->setCurrentRow(0);
    form.File1()->item(0)->setSelected(true);
    QTest::mouseClick(form.Command1(), Qt::LeftButton);
    QCOMPARE(form.Label1()->text(), U("終了"));
    QCOMPARE(ReadFile(folder + "/data-\xe9.bin"), std::string("41 42\r\n"));
  }

  // Walking across a mount point in the directory list moves the drive list
  // to the volume the user is on, without its change event.
  void theDriveListFollowsTheDirectoryAcrossMountPoints() {
    QString mount_point;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
      const QString root = volume.rootPath();
      if (root != QLatin1String("/") && QFileInfo(root).isDir() && QDir(root).isReadable() &&
          QStorageInfo(root).rootPath() == root) {
        mount_point = root;
        break;
      }
    }
    if (mount_point.isEmpty()) QSKIP("no mount point besides / to walk across");
    Form1& form = Open();
    QSignalSpy changed(form.Drive1(), &DriveList::driveChanged);
    const QString start = form.Drive1()->drive();
    QCOMPARE(start, QStorageInfo(QString::fromStdString(dir_->path())).rootPath());

    form.Dir1()->setDirectory(mount_point.toStdString());
    QVERIFY(WaitForListing(form));
    QCOMPARE(form.Drive1()->drive(), mount_point);
    QVERIFY(form.Drive1()->currentText().startsWith(mount_point));
    form.Dir1()->setDirectory(dir_->path());
    QVERIFY(WaitForListing(form));
    QCOMPARE(form.Drive1()->drive(), start);
    QCOMPARE(changed.count(), 0);
  }

  // A system volume walked onto (/proc, /sys, a cgroup folder) is listed
  // while the user is on it, and goes when they leave it, to another volume
  // or back; the real volumes stay.
  void aVolumeWalkedOntoIsListedOnlyWhileTheUserIsOnIt() {
    QStringList system;
    for (const char* path : {"/proc", "/sys", "/sys/fs/cgroup", "/dev"}) {
      const QString root = QString::fromLatin1(path);
      if (QStorageInfo(root).rootPath() == root && QDir(root).isReadable()) system << root;
    }
    if (system.isEmpty()) QSKIP("no system volume to walk onto");
    Form1& form = Open();
    DriveList* drive1 = form.Drive1();
    QSignalSpy changed(drive1, &DriveList::driveChanged);
    const auto roots = [drive1] {
      QStringList listed;
      for (int k = 0; k < drive1->count(); ++k) listed << drive1->itemData(k).toString();
      return listed;
    };
    form.Dir1()->setDirectory("/");
    QVERIFY(WaitForListing(form));
    const QStringList offered = roots();
    for (const QString& root : system) QVERIFY2(!offered.contains(root), qPrintable(root));
    for (const QString& root : system) {
      form.Dir1()->setDirectory(root.toStdString());
      QVERIFY(WaitForListing(form));
      QCOMPARE(drive1->drive(), root);
      QCOMPARE(roots(), offered + QStringList{root});
    }
    const QString start = QStorageInfo(QString::fromStdString(dir_->path())).rootPath();
    form.Dir1()->setDirectory(dir_->path());
    QVERIFY(WaitForListing(form));
    QCOMPARE(drive1->drive(), start);
    QCOMPARE(roots(), offered.contains(start) ? offered : offered + QStringList{start});
    form.Dir1()->setDirectory("/");
    QVERIFY(WaitForListing(form));
    QCOMPARE(roots(), offered);
    QCOMPARE(changed.count(), 0);
  }

  // After Tab into the file list with nothing chosen, the first arrow
  // chooses the row with the focus frame, the first, instead of moving past
  // it. The directory list always has its folder chosen and moves from there.
  void theFirstArrowAfterTabChoosesTheFramedRow_data() {
    QTest::addColumn<bool>("directory_list");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("file list, Down") << false << QList<int>{Qt::Key_Down} << "a.dat";
    QTest::newRow("file list, Up") << false << QList<int>{Qt::Key_Up} << "a.dat";
    QTest::newRow("file list, Down, Down")
        << false << QList<int>{Qt::Key_Down, Qt::Key_Down} << "b.dat";
    QTest::newRow("directory list, Down") << true << QList<int>{Qt::Key_Down} << "alpha";
  }
  void theFirstArrowAfterTabChoosesTheFramedRow() {
    QFETCH(bool, directory_list);
    QFETCH(QList<int>, keys);
    QFETCH(QString, chosen);
    for (const char* name : {"alpha", "beta"}) std::filesystem::create_directory(*dir_ / name);
    for (const char* name : {"a.dat", "b.dat", "c.dat"}) WriteFile(*dir_ / name, "x");
    Form1& form = Open();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QWidget* before = directory_list ? static_cast<QWidget*>(form.Drive1()) : form.Dir1();
    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    QAbstractItemView* list =
        directory_list ? static_cast<QAbstractItemView*>(form.Dir1()) : form.File1();
    QCOMPARE(QApplication::focusWidget(), list);
    if (!directory_list) QVERIFY(form.File1()->selectedItems().isEmpty());
    for (int key : keys) QTest::keyClick(list, static_cast<Qt::Key>(key));
    const QModelIndexList selected = list->selectionModel()->selectedIndexes();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.first().data().toString(), chosen);
    QCOMPARE(list->currentIndex(), selected.first());
    if (!directory_list) QCOMPARE(form.File1()->selectedFileName(), chosen.toStdString());
  }

  // The file list selects as file managers do, by mouse and keyboard; the
  // window gives the selection in the list's order, whatever order it was
  // made in, and its first file as the single answer.
  void selectsSeveralFilesByMouseAndKeyboard_data() {
    QTest::addColumn<QStringList>("steps");  // "click b", "ctrl+click b", "shift+click b", or keys
    QTest::addColumn<QStringList>("selected");
    const auto row = [](const char* name, const QStringList& steps, const QStringList& selected) {
      QTest::newRow(name) << steps << selected;
    };
    row("a plain click", {"click c"}, {"c.dat"});
    row("Ctrl+click adds", {"click d", "ctrl+click b"}, {"b.dat", "d.dat"});
    row("Ctrl+click takes away", {"click a", "ctrl+click c", "ctrl+click a"}, {"c.dat"});
    row("Shift+click", {"click b", "shift+click d"}, {"b.dat", "c.dat", "d.dat"});
    row("Shift+click upward", {"click d", "shift+click b"}, {"b.dat", "c.dat", "d.dat"});
    row("Ctrl+click, then Shift+click", {"click a", "ctrl+click c", "shift+click e"},
        {"a.dat", "c.dat", "d.dat", "e.dat"});
    row("Shift+Down", {"click b", "Shift+Down", "Shift+Down"}, {"b.dat", "c.dat", "d.dat"});
    row("Shift+Up", {"click d", "Shift+Up"}, {"c.dat", "d.dat"});
    row("Ctrl+A", {"Ctrl+A"}, {"a.dat", "b.dat", "c.dat", "d.dat", "e.dat"});
    row("a plain click after Ctrl+A", {"Ctrl+A", "click c"}, {"c.dat"});
    row("an arrow alone after Shift+Down", {"click a", "Shift+Down", "Down"}, {"c.dat"});
  }
  void selectsSeveralFilesByMouseAndKeyboard() {
    QFETCH(QStringList, steps);
    QFETCH(QStringList, selected);
    for (const char* name : {"a.dat", "b.dat", "c.dat", "d.dat", "e.dat"}) {
      WriteFile(*dir_ / name, "x");
    }
    Form1& form = Open();
    FileList* list = form.File1();
    for (const QString& step : steps) {
      const QStringList parts = step.split(' ');
      if (parts.size() == 2) {
        Qt::KeyboardModifiers modifiers = Qt::NoModifier;
        if (parts[0] == "ctrl+click") modifiers = Qt::ControlModifier;
        if (parts[0] == "shift+click") modifiers = Qt::ShiftModifier;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers,
                          RowCenter(list, parts[1] + ".dat"));
      } else {
        const QKeyCombination key = QKeySequence(step)[0];
        QTest::keyClick(list, key.key(), key.keyboardModifiers());
      }
    }
    QCOMPARE(SelectedNames(form), selected);
    QCOMPARE(QString::fromStdString(form.SelectedFileName()), selected.first());
    QCOMPARE(dir_->Names().size(), std::size_t{5});  // nothing converted
  }

  // A double-click converts the file it lands on, and only it, whatever
  // else was selected; that file is then the selection, and stays so when
  // the list is read again.
  void aDoubleClickConvertsOnlyItsOwnFile_data() {
    QTest::addColumn<int>("modifiers");
    QTest::newRow("plain") << int{Qt::NoModifier};
    QTest::newRow("with Ctrl") << int{Qt::ControlModifier};
    QTest::newRow("with Shift") << int{Qt::ShiftModifier};
  }
  void aDoubleClickConvertsOnlyItsOwnFile() {
    QFETCH(int, modifiers);
    const auto bytes = RandomBytes(50, 11);
    for (const char* name : {"a.dat", "b.dat", "c.dat"}) WriteFile(*dir_ / name, bytes);
    Form1& form = Open();
    FileList* list = form.File1();
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(SelectedNames(form).size(), 3);
    const QPoint at = RowCenter(list, "b.dat");
    const auto held = static_cast<Qt::KeyboardModifiers>(modifiers);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, held, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, held, at);
    QCOMPARE(ReadFile(*dir_ / "b.bin"), ReferenceDump(bytes, 2));
    QCOMPARE(dir_->Names(), (std::vector<std::string>{"a.dat", "b.bin", "b.dat", "c.dat"}));
    QCOMPARE(form.Label1()->text(), U("終了"));
    QCOMPARE(SelectedNames(form), QStringList{"b.dat"});
    QCOMPARE(list->currentItem()->text(), QStringLiteral("b.dat"));
  }

  // The folder pictures are drawn at the screen's own pixels at any scale,
  // as the list paints them: at twice the scale, twice the pixels, and not
  // the smaller picture blown up.
  void folderPicturesAreSharpAtAnyScale_data() {
    QTest::addColumn<qreal>("scale");
    for (const qreal scale : {1.0, 1.5, 2.0, 3.0}) QTest::addRow("scale %g", scale) << scale;
  }
  void folderPicturesAreSharpAtAnyScale() {
    QFETCH(qreal, scale);
    std::filesystem::create_directory(*dir_ / "sub");
    Form1& form = Open();
    const QSize size = form.Dir1()->iconSize();
    QTreeWidgetItem* here = form.Dir1()->currentItem();
    for (const QIcon& icon : {here->icon(0), here->child(0)->icon(0)}) {
      const QPixmap pixmap = icon.pixmap(size, scale);
      QCOMPARE(pixmap.devicePixelRatio(), scale);
      const QSize pixels(qRound(size.width() * scale), qRound(size.height() * scale));
      QCOMPARE(pixmap.size(), pixels);
      QImage painted(pixels, QImage::Format_ARGB32_Premultiplied);
      painted.setDevicePixelRatio(scale);
      painted.fill(Qt::transparent);
      {
        QPainter painter(&painted);
        icon.paint(&painter, QRect(QPoint(0, 0), size));
      }
      QCOMPARE(painted, pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied));
      if (scale == 2.0) {
        const QImage blown_up = icon.pixmap(size, 1.0).toImage().scaled(
            pixels, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        QVERIFY(pixmap.toImage().convertToFormat(blown_up.format()) != blown_up);
      }
    }
  }

  // A name longer than its list shows whole in a tooltip; one that fits has
  // none. A name wider than the screen shows in lines that fit on it.
  void aCutNameShowsWholeInATooltip_data() {
    QTest::addColumn<int>("control");  // 0 the file list, 1 the directory list, 2 the drive list
    QTest::addColumn<bool>("cut");
    int control = 0;
    for (const char* list : {"file list", "directory list", "drive list"}) {
      for (const bool cut : {true, false}) {
        QTest::addRow("%s, %s", list, cut ? "cut" : "whole") << control << cut;
      }
      ++control;
    }
    QTest::addRow("file list, wider than the screen") << 0 << true;
  }
  void aCutNameShowsWholeInATooltip() {
    QFETCH(int, control);
    QFETCH(bool, cut);
    const bool wide = QString::fromUtf8(QTest::currentDataTag()).contains(U("screen"));
    const QString name = wide  ? QString(240, 'W') + ".end"
                         : cut ? QString(80, 'n') + "-end"
                               : QStringLiteral("n");
    if (control == 0) WriteFile(*dir_ / name.toStdString(), "x");
    if (control == 1) std::filesystem::create_directory(*dir_ / name.toStdString());
    Form1& form = Open();
    QWidget* target = nullptr;
    QPoint at;
    if (control == 0) {
      target = form.File1()->viewport();
      at = form.File1()->visualItemRect(form.File1()->item(0)).center();
    } else if (control == 1) {
      QTreeWidgetItem* item = DirItem(form.Dir1(), name);
      target = form.Dir1()->viewport();
      at = form.Dir1()->visualItemRect(item).topLeft() + QPoint(4, 4);
    } else {
      form.Drive1()->addDrive(QStringLiteral("/n"), name);
      form.Drive1()->setDrive(QStringLiteral("/n"));
      target = form.Drive1();
      at = target->rect().center();
    }
    QHelpEvent help(QEvent::ToolTip, at, target->mapToGlobal(at));
    QApplication::sendEvent(target, &help);
    const QString whole = control == 2 ? form.Drive1()->currentText() : name;
    if (cut) {
      QVERIFY(NameTip() != nullptr);
      // A shown name holds no line break: each is where the tip wraps it.
      QCOMPARE(QString(NameTip()->text()).remove('\n'), whole);
      // All of it shows, on the screen.
      QCOMPARE(NameTip()->size(), NameTip()->sizeHint());
      QVERIFY(NameTip()->width() <= form.screen()->availableGeometry().width());
      QCOMPARE(NameTip()->text().contains('\n'), wide);
    } else {
      QVERIFY(NameTip() == nullptr);
    }
    QVERIFY(!QToolTip::isVisible());
  }

  // Files dropped from a file manager move the lists to their folder and
  // are selected, without converting; a folder opens. Files of several
  // folders, or files and folders together, are refused in words once the
  // drop has ended; anything else the drop cursor refuses.
  void dropsFilesOrAFolder_data() {
    QTest::addColumn<QStringList>("urls");  // relative to the scratch folder, or absolute URLs
    QTest::addColumn<QString>("verdict");   // "taken", "explained" or "refused"
    QTest::addColumn<QString>("folder");    // where the lists go, relative
    QTest::addColumn<QByteArrayList>("selected");  // the files chosen in File1
    const auto row = [](const char* name, const QStringList& urls, const char* verdict,
                        const char* folder = "", const QByteArrayList& selected = {}) {
      QTest::newRow(name) << urls << QString::fromLatin1(verdict) << QString::fromLatin1(folder)
                          << selected;
    };
    row("file", {"there/data.dat"}, "taken", "there", {"data.dat"});
    row("folder", {"there/deeper"}, "taken", "there/deeper");
    row("file not valid UTF-8", {"there/name-%FF.dat"}, "taken", "there", {"name-\xff.dat"});
    row("two files of one folder", {"there/name-%FF.dat", "there/data.dat"}, "taken", "there",
        {"data.dat", "name-\xff.dat"});
    row("the same file twice", {"there/data.dat", "there/data.dat"}, "taken", "there",
        {"data.dat"});
    row("files of two folders", {"there/data.dat", "here.dat"}, "explained");
    row("a file and a folder", {"there/data.dat", "there/deeper"}, "explained");
    row("two folders", {"there/deeper", "there"}, "explained");
    row("two files, one hidden", {"there/data.dat", "there/.hidden"}, "refused");
    row("hidden file", {"there/.hidden"}, "refused");
    row("missing file", {"there/gone.dat"}, "refused");
    row("the file on this host by name", {"//localhost/there/data.dat"}, "taken", "there",
        {"data.dat"});
    row("the same path on another host", {"//otherhost/there/data.dat"}, "refused");
    row("web address", {"https://example.org/data.dat"}, "refused");
    // A path relative to nothing the user knows: the program's own folder
    // holds a "there" too.
    row("relative path", {"file:there/data.dat"}, "refused");
    row("relative name", {"file:here.dat"}, "refused");
    row("no path", {"file:"}, "refused");
    row("text only", {}, "refused");
  }
  void dropsFilesOrAFolder() {
    QFETCH(QStringList, urls);
    QFETCH(QString, verdict);
    QFETCH(QString, folder);
    QFETCH(QByteArrayList, selected);
    std::filesystem::create_directories(*dir_ / "there/deeper");
    WriteFile(*dir_ / "there/data.dat", "AB");
    WriteFile(*dir_ / "there/name-\xff.dat", "AB");
    WriteFile(*dir_ / "there/other.dat", "AB");
    WriteFile(*dir_ / "there/.hidden", "AB");
    WriteFile(*dir_ / "here.dat", "AB");
    Form1& form = Open();
    Select(form.File1(), "here.dat");
    QMimeData mime;
    QList<QUrl> list;
    for (const QString& url : urls) {
      // "//host/..." names the scratch folder on another host.
      const QString host = url.startsWith("//") ? url.section('/', 2, 2) : QString();
      const QString relative = host.isEmpty() ? url : url.section('/', 3);
      list << (url.contains(':') ? QUrl(url)
                                 : QUrl(QString::fromStdString("file://") + host +
                                        QString::fromStdString(dir_->path() + "/") + relative));
    }
    if (urls.isEmpty()) {
      mime.setText(QString::fromStdString(*dir_ / "there/data.dat"));
    } else {
      mime.setUrls(list);
    }
    MessageBoxAnswerer ok({QMessageBox::Ok});
    const QPoint at = form.File1()->geometry().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &enter);
    // The cursor as it is once the disk has answered for the drag.
    const bool looked = QTest::qWaitFor([&form] { return !form.LookingAtPaths(); }, kListingWaitMs);
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &move);
    // Dropped before any check: a drag left open would outlive the window
    // and crash the next row.
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &drop);
    QVERIFY(looked);
    QCOMPARE(move.isAccepted(), verdict != "refused");
    QCOMPARE(drop.isAccepted(), verdict == "taken");
    // The explanation comes after the drop's end, not within it.
    QCOMPARE(ok.seen().size(), std::size_t{0});
    QCoreApplication::processEvents();
    if (verdict == "explained") {
      QTRY_COMPARE(ok.seen().size(), std::size_t{1});
      QCOMPARE(
          ok.seen()[0].text,
          U("一度にドロップできるのは、同じフォルダーにあるファイルか、フォルダー一つだけです"));
      QCOMPARE(ok.seen()[0].icon, QMessageBox::Information);
      QCOMPARE(ok.seen()[0].title, QStringLiteral("hexloom"));
    } else {
      QCOMPARE(ok.seen().size(), std::size_t{0});
    }

    const bool taken = verdict == "taken";
    QVERIFY(WaitForListing(form));
    const std::string expected_folder = taken ? *dir_ / folder.toStdString() : dir_->path();
    QCOMPARE(form.Dir1()->directory(), expected_folder);
    QCOMPARE(form.File1()->directory(), expected_folder);
    std::vector<std::string> expected_selection;
    for (const QByteArray& name : selected) expected_selection.push_back(name.toStdString());
    if (!taken) expected_selection = {"here.dat"};  // as it was
    QCOMPARE(form.SelectedFileNames(), expected_selection);
    if (taken && !selected.isEmpty()) {
      // The first of them is the current one.
      int first = 0;
      while (!form.File1()->item(first)->isSelected()) ++first;
      QCOMPARE(form.File1()->currentRow(), first);
      QCOMPARE(QApplication::focusWidget(), form.File1());
    }
    // The drive list shows the folder's volume (without a change event).
    const QString shown = form.Drive1()->drive();
    form.Drive1()->showVolumeOf(expected_folder);
    QCOMPARE(shown, form.Drive1()->drive());
    // Nothing was converted.
    QVERIFY(!std::filesystem::exists(*dir_ / "there/data.bin"));
    QCOMPARE(form.Label1()->text(), QString());
  }

  // The paths the command line gives (a file manager's "Open With") open
  // the window as a drop of them does; what it cannot take leaves the lists
  // where they were and is said in a box with the path. Nothing converts.
  void opensOnGivenPaths_data() {
    QTest::addColumn<QStringList>("paths");     // relative to the scratch folder
    QTest::addColumn<QString>("folder");        // where the lists go, relative
    QTest::addColumn<QStringList>("selected");  // the files chosen in File1
    QTest::addColumn<QString>("box");           // the box's first line, if one shows
    QTest::addColumn<QString>("named");         // the path the box names, relative
    const QString refused =
        U("一度にドロップできるのは、同じフォルダーにあるファイルか、フォルダー一つだけです");
    const QString missing = U("見つかりません:");
    const QString not_taken =
        U("開けるのは、隠しファイルではない通常のファイルかフォルダーだけです:");
    QTest::newRow("one file") << QStringList{"there/data.dat"} << "there" << QStringList{"data.dat"}
                              << QString() << QString();
    QTest::newRow("several files")
        << QStringList{"there/other.dat", "there/data.dat"} << "there"
        << QStringList{"data.dat", "other.dat"} << QString() << QString();
    QTest::newRow("one folder spelled two ways")
        << QStringList{"there/data.dat", "there/deeper/../other.dat"} << "there"
        << QStringList{"data.dat", "other.dat"} << QString() << QString();
    QTest::newRow("a folder") << QStringList{"there/deeper/"} << "there/deeper" << QStringList{}
                              << QString() << QString();
    QTest::newRow("a .bin") << QStringList{"there/old.bin"} << "there" << QStringList{"old.bin"}
                            << QString() << QString();
    QTest::newRow("files of two folders") << QStringList{"there/data.dat", "here.dat"} << ""
                                          << QStringList{"here.dat"} << refused << QString();
    QTest::newRow("a missing path") << QStringList{"there/data.dat", "there/gone.dat"} << ""
                                    << QStringList{"here.dat"} << missing << "there/gone.dat";
    QTest::newRow("a hidden file") << QStringList{"there/.hidden"} << "" << QStringList{"here.dat"}
                                   << not_taken << "there/.hidden";
    QTest::newRow("an absolute path") << QStringList{"ABSOLUTE/there/data.dat"} << "there"
                                      << QStringList{"data.dat"} << QString() << QString();
  }
  void opensOnGivenPaths() {
    QFETCH(QStringList, paths);
    QFETCH(QString, folder);
    QFETCH(QStringList, selected);
    QFETCH(QString, box);
    QFETCH(QString, named);
    std::filesystem::create_directories(*dir_ / "there/deeper");
    for (const char* name :
         {"there/data.dat", "there/other.dat", "there/old.bin", "there/.hidden", "here.dat"}) {
      WriteFile(*dir_ / name, "AB");
    }
    Form1& form = Open();
    Select(form.File1(), "here.dat");
    std::vector<std::string> given;
    for (QString path : paths) {
      given.push_back(path.replace("ABSOLUTE", QString::fromStdString(dir_->path())).toStdString());
    }
    MessageBoxAnswerer ok({QMessageBox::Ok});
    form.OpenPaths(given, dir_->path());
    // A box waits for the event loop: the window shows first.
    QCOMPARE(ok.seen().size(), std::size_t{0});
    if (!box.isEmpty()) {
      QTRY_COMPARE(ok.seen().size(), std::size_t{1});
      const QString text =
          named.isEmpty() ? box : box + "\n" + QString::fromStdString(*dir_ / named.toStdString());
      QCOMPARE(ok.seen()[0].text, text);
      QCOMPARE(ok.seen()[0].icon, QMessageBox::Information);
    } else {
      QCoreApplication::processEvents();
      QCOMPARE(ok.seen().size(), std::size_t{0});
    }
    const std::string expected_folder =
        folder.isEmpty() ? dir_->path() : *dir_ / folder.toStdString();
    QVERIFY(WaitForListing(form));
    QCOMPARE(form.Dir1()->directory(), expected_folder);
    QCOMPARE(form.File1()->directory(), expected_folder);
    std::vector<std::string> expected_selection;
    for (const QString& name : selected) expected_selection.push_back(name.toStdString());
    QCOMPARE(form.SelectedFileNames(), expected_selection);
    // Nothing was converted.
    for (const char* dump : {"there/data.bin", "there/other.bin", "here.bin"}) {
      QVERIFY(!std::filesystem::exists(*dir_ / dump));
    }
    QCOMPARE(form.Label1()->text(), QString());
  }

  // Paths dropped or given on a disk that has not answered yet: the window
  // goes on at once, takes the drop, and opens or explains what it gives
  // when the disk answers, unless the user has chosen a folder meanwhile.
  void pathsWaitForTheirDiskNotTheWindow_data() {
    QTest::addColumn<bool>("dropped");    // or given on the command line
    QTest::addColumn<QString>("path");    // relative to the scratch folder
    QTest::addColumn<bool>("move_on");    // the user opens "quick" meanwhile
    QTest::addColumn<QString>("folder");  // where the lists end, relative
    QTest::addColumn<QString>("box");     // the box's first line, if one shows
    const QString not_taken =
        U("開けるのは、隠しファイルではない通常のファイルかフォルダーだけです:");
    QTest::newRow("a dropped file") << true << "there/data.dat" << false << "there" << QString();
    QTest::newRow("a dropped hidden file") << true << "there/.hidden" << false << "" << not_taken;
    QTest::newRow("a given file") << false << "there/data.dat" << false << "there" << QString();
    QTest::newRow("a dropped file, then a folder chosen")
        << true << "there/data.dat" << true << "quick" << QString();
    QTest::newRow("a given hidden file, then a folder chosen")
        << false << "there/.hidden" << true << "quick" << QString();
  }
  void pathsWaitForTheirDiskNotTheWindow() {
    QFETCH(bool, dropped);
    QFETCH(QString, path);
    QFETCH(bool, move_on);
    QFETCH(QString, folder);
    QFETCH(QString, box);
    std::filesystem::create_directories(*dir_ / "quick");
    std::filesystem::create_directories(*dir_ / "there");
    WriteFile(*dir_ / "there/data.dat", "AB");
    WriteFile(*dir_ / "there/.hidden", "AB");
    Form1& form = Open();
    const std::string full = *dir_ / path.toStdString();
    MessageBoxAnswerer ok({QMessageBox::Ok});
    {
      HeldFolder held(full);
      if (dropped) {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(full))});
        const QPoint at = form.File1()->geometry().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&form, &enter);
        QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&form, &drop);
        // Taken for now: whether it is for the window, only the disk says.
        QVERIFY(enter.isAccepted());
        QVERIFY(drop.isAccepted());
      } else {
        form.OpenPaths({full}, dir_->path());
      }
      QVERIFY(form.LookingAtPaths());
      QTest::qWait(100);  // the window goes on meanwhile
      QCOMPARE(form.Dir1()->directory(), dir_->path());
      QCOMPARE(ok.seen().size(), std::size_t{0});
      if (move_on) {
        form.Dir1()->setCurrentItem(DirItem(form.Dir1(), "quick"));
        QTest::keyClick(form.Dir1(), Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(form.Dir1()->directory(), std::string(*dir_ / "quick"),
                                  kListingWaitMs);
      }
    }
    QVERIFY(WaitForListing(form));
    const std::string expected = folder.isEmpty() ? dir_->path() : *dir_ / folder.toStdString();
    QCOMPARE(form.Dir1()->directory(), expected);
    QCOMPARE(form.File1()->directory(), expected);
    const std::vector<std::string> selected =
        folder == "there" ? std::vector<std::string>{"data.dat"} : std::vector<std::string>{};
    QCOMPARE(form.SelectedFileNames(), selected);
    if (box.isEmpty()) {
      QTest::qWait(50);
      QCOMPARE(ok.seen().size(), std::size_t{0});
    } else {
      QTRY_COMPARE(ok.seen().size(), std::size_t{1});
      QCOMPARE(ok.seen()[0].text, box + "\n" + QString::fromStdString(full));
    }
  }

  // Every control has a Japanese name for screen readers and, where it
  // helps, a description.
  void controlsHaveAccessibleNamesAndDescriptions_data() {
    QTest::addColumn<int>("control");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    // Qt names a combo box on Linux by its current entry; the description
    // says what it is.
    QTest::newRow("Drive1") << 0 << QString() << U("ドライブ: 変換するファイルのあるドライブ");
    QTest::newRow("Dir1") << 1 << U("フォルダー")
                          << U("変換するファイルのあるフォルダー。スペースキーで開きます");
    QTest::newRow("File1") << 2 << U("変換するファイル") << U("Enter キーで変換します");
    QTest::newRow("Command1") << 3 << U("コンバート")
                              << U("選んだファイルを変換します。変換中は中止します");
    QTest::newRow("Command2") << 4 << U("バージョン情報") << U("バージョン情報を表示します");
    QTest::newRow("Option1(0)") << 5 << U("改行なし") << U("出力の改行");
    QTest::newRow("Option1(1)") << 6 << U("10バイトごとに改行") << U("出力の改行");
    QTest::newRow("Option1(2)") << 7 << U("16バイトごとに改行") << U("出力の改行");
  }
  void controlsHaveAccessibleNamesAndDescriptions() {
    QFETCH(int, control);
    QFETCH(QString, name);
    QFETCH(QString, description);
    Form1& form = Open();
    QWidget* const controls[] = {form.Drive1(),   form.Dir1(),     form.File1(),
                                 form.Command1(), form.Command2(), form.Option1(0),
                                 form.Option1(1), form.Option1(2)};
    QAccessibleInterface* face =
        QAccessible::queryAccessibleInterface(controls[static_cast<std::size_t>(control)]);
    QVERIFY(face != nullptr);
    QCOMPARE(face->text(QAccessible::Name), name.isEmpty() ? form.Drive1()->currentText() : name);
    QCOMPARE(face->text(QAccessible::Description), description);
  }

  // The status line's bar fills that part of it from the left in the
  // highlight colour; its text stays where and as a label draws it, in the
  // highlighted text's colour over the bar (as over a selected row) and as
  // ever beside it. Checked pixel for pixel against plain labels: one in
  // the palette's colours, one in the highlight's.
  void theStatusLineFillsBehindItsText_data() {
    QTest::addColumn<int>("percent");
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<bool>("dark");
    for (const bool dark : {false, true}) {
      for (const qreal scale : {1.0, 2.0}) {
        for (const int percent : {0, 50, 100}) {
          QTest::addRow("%s, scale %g, %d%%", dark ? "dark" : "light", scale, percent)
              << percent << scale << dark;
        }
      }
    }
  }
  void theStatusLineFillsBehindItsText() {
    QFETCH(int, percent);
    QFETCH(qreal, scale);
    QFETCH(bool, dark);
    Form1& form = Open();
    StatusLine* line = form.Label1();
    const QPalette palette = dark ? DarkPalette() : QApplication::style()->standardPalette();
    line->setPalette(palette);
    line->setText(QStringLiteral("314572800 / 629145600"));
    line->SetFill(percent / 100.0);
    const QImage painted = Painted(*line, scale);

    const auto label = [&](QPalette::ColorRole text, QPalette::ColorRole background) {
      auto plain = std::make_unique<QLabel>(line->text());
      plain->setTextFormat(Qt::PlainText);
      plain->setAlignment(line->alignment());
      plain->setFont(line->font());
      plain->resize(line->size());
      QPalette colours = palette;
      colours.setColor(QPalette::WindowText, palette.color(text));
      colours.setColor(QPalette::Window, palette.color(background));
      plain->setPalette(colours);
      return Painted(*plain, scale);
    };
    const QImage beside = label(QPalette::WindowText, QPalette::Window);
    const QImage over = label(QPalette::HighlightedText, QPalette::Highlight);
    const int extent = qRound(line->width() * percent / 100.0 * scale);
    QImage expected = beside;
    for (int y = 0; y < expected.height(); ++y) {
      for (int x = 0; x < extent; ++x) expected.setPixel(x, y, over.pixel(x, y));
    }
    QCOMPARE(painted, expected);

    // What the comparison rests on: the text has pixels on both sides of the
    // bar's edge at 50 percent, and the bar's colour shows where no text is.
    const auto text_pixels = [&](int from, int to) {
      int count = 0;
      for (int y = 0; y < beside.height(); ++y) {
        for (int x = from; x < to; ++x) count += beside.pixel(x, y) != beside.pixel(0, 0);
      }
      return count;
    };
    const int middle = beside.width() / 2;
    QVERIFY(text_pixels(0, middle) > 0 && text_pixels(middle, beside.width()) > 0);
    QCOMPARE(QColor(over.pixel(0, 0)), palette.color(QPalette::Highlight));
    QCOMPARE(QColor(beside.pixel(0, 0)), palette.color(QPalette::Window));
    QVERIFY(palette.color(QPalette::Highlight) != palette.color(QPalette::Window));
  }

  // Progress past 32 bits reads whole on the status line, alone and in a
  // batch, at any scale: no digit is cut. The bar and the taskbar's
  // progress (both from one fraction) stay right past 2^31 and 2^32.
  void theStatusLineShowsSizesOfAnyLength_data() {
    QTest::addColumn<qint64>("done");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("files");
    QTest::addColumn<qreal>("scale");
    for (const qreal scale : {1.0, 2.0}) {
      for (const int files : {1, 3}) {
        QTest::addRow("10 digits, %d file(s), scale %g", files, scale)
            << qint64{4294967296} << qint64{6442450945} << files << scale;
        QTest::addRow("13 digits, %d file(s), scale %g", files, scale)
            << qint64{8796093022208} << qint64{9999999999999} << files << scale;
      }
    }
  }
  void theStatusLineShowsSizesOfAnyLength() {
    QFETCH(qint64, done);
    QFETCH(qint64, total);
    QFETCH(int, files);
    QFETCH(qreal, scale);
    Form1& form = Open();
    StatusLine* line = form.Label1();
    Progress progress;
    progress.done = done;
    progress.total = total;
    if (files > 1) {
      progress.file = 2;
      progress.files = files;
      progress.name = std::string(60, 'n') + ".img";
    }
    form.ShowProgress(progress);
    const QString counts = QString::number(done) + QStringLiteral(" / ") + QString::number(total);
    QVERIFY2(line->text().endsWith(counts), qPrintable(line->text()));
    if (files == 1) QCOMPARE(line->text(), counts);
    const double fraction = static_cast<double>(done) / static_cast<double>(total);
    QVERIFY(line->Fill().has_value());
    QCOMPARE(*line->Fill(), files == 1 ? fraction : (1 + fraction) / files);
    QVERIFY(*line->Fill() > 0 && *line->Fill() < 1);

    // Every pixel of the text is drawn: as many as a label far wider than
    // the line draws of it (an even number of pixels wider either side, so
    // that the centred text lands on the same pixel grid).
    line->SetFill(std::nullopt);
    const auto text_pixels = [](const QImage& image) {
      int count = 0;
      for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) count += image.pixel(x, y) != image.pixel(0, 0);
      }
      return count;
    };
    QLabel wide(line->text());
    wide.setTextFormat(Qt::PlainText);
    wide.setAlignment(line->alignment());
    wide.setFont(line->font());
    wide.setPalette(line->palette());
    wide.setAutoFillBackground(true);
    line->setAutoFillBackground(true);
    wide.resize(line->width() + 400, line->height());
    const QImage painted = Painted(*line, scale);
    QVERIFY(text_pixels(painted) > 0);
    QCOMPARE(text_pixels(painted), text_pixels(Painted(wide, scale)));
    const QFontMetrics metrics(line->font());
    QVERIFY2(metrics.horizontalAdvance(line->text()) <= line->contentsRect().width(),
             qPrintable(line->text()));
  }

  // A screen reader reads the status line by its text, progress included,
  // and the button by its caption, "中止" while a conversion runs. The bar
  // behind the text goes with the progress.
  void theStatusLineAndTheButtonReadAsShown() {
    WriteFile(*dir_ / "data.dat", RandomBytes(300000, 7));
    Form1& form = Open();
    Select(form.File1(), "data.dat");
    QAccessibleInterface* label = QAccessible::queryAccessibleInterface(form.Label1());
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(form.Command1());
    QString label_while_running;
    QString button_while_running;
    std::optional<double> fill_while_running;
    const auto slow = SlowReads();
    AtFirstPump([&] {
      label_while_running = label->text(QAccessible::Name);
      button_while_running = button->text(QAccessible::Name);
      fill_while_running = form.Label1()->Fill();
    });
    form.Command1()->click();
    const QRegularExpressionMatch progress =
        QRegularExpression("^([0-9]+) / 300000$").match(label_while_running);
    QVERIFY2(progress.hasMatch(), qPrintable(label_while_running));
    QVERIFY(fill_while_running.has_value());
    QCOMPARE(*fill_while_running, progress.captured(1).toDouble() / 300000);
    QVERIFY(!form.Label1()->Fill().has_value());
    QCOMPARE(button_while_running, U("中止"));
    QCOMPARE(label->text(QAccessible::Name), U("終了"));
    QCOMPARE(label->text(QAccessible::Description), U("状態"));
    QCOMPARE(button->text(QAccessible::Name), U("コンバート"));
  }

  // A screen reader speaks a notification when it appears: each result
  // appears once, again for the same result, as the announcer's name;
  // progress, a refusal (its box is spoken) and a declined overwrite make
  // nothing appear.
  void announcesEachResultOnce_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("existing");  // what is in the dump's place: "", "file", "folder"
    QTest::addColumn<bool>("abort");
    QTest::addColumn<int>("answer");  // to the box, if one shows
    QTest::addColumn<QString>("announced");
    const auto row = [](const char* name, const char* source, const char* existing, bool abort,
                        QMessageBox::StandardButton answer, const QString& announced) {
      QTest::newRow(name) << U(source) << U(existing) << abort << int{answer} << announced;
    };
    row("finished", "data.dat", "", false, QMessageBox::Yes, U("終了"));
    row("aborted", "data.dat", "", true, QMessageBox::NoButton, U("ユーザーからの中止"));
    row("failed", "data.dat", "folder", false, QMessageBox::Ok, U("エラーで終了"));
    row("declined", "data.dat", "file", false, QMessageBox::No, QString());
    row("refused", "data.bin", "", false, QMessageBox::Ok, QString());
  }
  void announcesEachResultOnce() {
    QFETCH(QString, source);
    QFETCH(QString, existing);
    QFETCH(bool, abort);
    QFETCH(int, answer);
    QFETCH(QString, announced);
    WriteFile(*dir_ / source.toStdString(), RandomBytes(300000, 9));
    if (existing == "file") WriteFile(*dir_ / "data.bin", "old");
    if (existing == "folder") std::filesystem::create_directory(*dir_ / "data.bin");
    Form1& form = Open();
    Select(form.File1(), source);
    Announcer* announcer = form.StatusAnnouncer();
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(announcer);
    QCOMPARE(face->role(), QAccessible::Notification);
    QVERIFY(!announcer->isVisible());
    QCOMPARE(announcer->size(), QSize(0, 0));
    QCOMPARE(announcer->focusPolicy(), Qt::NoFocus);
    int shown = 0;
    EventCounter count_shows(announcer, QEvent::Show, &shown);
    auto answerer = MessageBoxAnswerer::Always(static_cast<QMessageBox::StandardButton>(answer));
    const auto slow = SlowReads();
    bool saw_progress = false;
    bool shown_while_running = false;
    QTimer during;  // fires at each pump of the conversion
    QObject::connect(&during, &QTimer::timeout, &during, [&] {
      const QString status = form.Label1()->text();
      saw_progress |= QRegularExpression("^[0-9]+ / 300000$").match(status).hasMatch();
      shown_while_running |= announcer->isVisible();
      if (abort && form.Converting()) form.Command1()->click();
    });
    for (int run = 1; run <= 2; ++run) {
      during.start(0);
      form.Command1()->click();
      during.stop();
      QCOMPARE(shown, announced.isEmpty() ? 0 : run);
      QCOMPARE(announcer->isVisible(), !announced.isEmpty());
      if (!announced.isEmpty()) {
        QCOMPARE(face->text(QAccessible::Name), announced);
        QCOMPARE(form.Label1()->text(), announced);
      }
    }
    QVERIFY(!shown_while_running);  // what the last run said was taken back
    if (!abort && existing.isEmpty() && source == "data.dat") QVERIFY(saw_progress);
  }

  void convertsByButtonEnterAndDoubleClickWithTheModeChosenThen_data() {
    QTest::addColumn<QString>("way");
    QTest::addColumn<int>("option");
    for (const char* way : {"button", "Enter", "double-click"}) {
      for (int option = 0; option < 3; ++option) {
        const QString name = QStringLiteral("%1, option %2").arg(QLatin1String(way)).arg(option);
        QTest::newRow(qPrintable(name)) << QString::fromLatin1(way) << option;
      }
    }
  }

  void convertsByButtonEnterAndDoubleClickWithTheModeChosenThen() {
    QFETCH(QString, way);
    QFETCH(int, option);
    const auto bytes = RandomBytes(40, 1);
    WriteFile(*dir_ / "data.dat", bytes);
    WriteFile(*dir_ / "other.dat", bytes);
    Form1& form = Open();
    form.Option1(option)->setChecked(true);
    if (way == "button") {
      Select(form.File1(), "data.dat");
      QTest::mouseClick(form.Command1(), Qt::LeftButton);
    } else if (way == "Enter") {
      Select(form.File1(), "data.dat");
      form.File1()->setFocus();
      QTest::keyClick(form.File1(), Qt::Key_Return);
    } else {
      // The other file selected first: the double-click converts the one it
      // lands on.
      Select(form.File1(), "other.dat");
      auto* item = form.File1()->findItems("data.dat", Qt::MatchExactly).first();
      const QPoint at = form.File1()->visualItemRect(item).center();
      QTest::mouseClick(form.File1()->viewport(), Qt::LeftButton, {}, at);
      QTest::mouseDClick(form.File1()->viewport(), Qt::LeftButton, {}, at);
    }
    QCOMPARE(ReadFile(*dir_ / "data.bin"), ReferenceDump(bytes, option));
    QVERIFY(!QFileInfo::exists(QString::fromStdString(*dir_ / "other.bin")));
    QCOMPARE(form.Label1()->text(), U("終了"));
    QCOMPARE(form.Command1()->text(), U("コンバート"));
    QVERIFY(WaitForListing(form));
    QVERIFY(Items(form.File1()).contains("data.bin"));  // the list was refreshed
  }

  void asksBeforeReplacingAndObeysTheAnswer() {
    const auto bytes = RandomBytes(30, 2);
    WriteFile(*dir_ / "data.txt", bytes);
    WriteFile(*dir_ / "data.bin", "old");
    Form1& form = Open();
    Select(form.File1(), "data.txt");

    MessageBoxAnswerer no({QMessageBox::No});
    QTest::mouseClick(form.Command1(), Qt::LeftButton);
    QCOMPARE(no.seen().size(), std::size_t{1});
    const auto& box = no.seen()[0];
    QCOMPARE(box.text, QString::fromStdString(texts::OverwriteQuestion(*dir_ / "data.bin")));
    QCOMPARE(box.title, U("上書き確認"));
    QCOMPARE(box.icon, QMessageBox::Question);
    QVERIFY2(box.buttons.join(' ').contains(U("はい")), qPrintable(box.buttons.join(' ')));
    QVERIFY(box.buttons.join(' ').contains(U("いいえ")));
    QVERIFY(box.default_button.contains(U("いいえ")));
    QCOMPARE(ReadFile(*dir_ / "data.bin"), std::string("old"));
    QCOMPARE(form.Label1()->text(), QString());

    // A click within half a second of the first conversion's end was meant
    // for it.
    QTest::qWait(600);
    MessageBoxAnswerer yes({QMessageBox::Yes});
    QTest::mouseClick(form.Command1(), Qt::LeftButton);
    QCOMPARE(yes.seen().size(), std::size_t{1});
    QCOMPARE(ReadFile(*dir_ / "data.bin"), ReferenceDump(bytes, 2));
    QCOMPARE(form.Label1()->text(), U("終了"));
  }

  // In a batch the question has Qt's four standard answers in Qt's own
  // translation, No the default and Escape meaning No; an answer for all
  // stands for the rest of the batch. What was not replaced ends in the
  // summary, and the final status is announced once.
  void aBatchAsksWithFourAnswers_data() {
    QTest::addColumn<QList<int>>("answers");  // buttons clicked; none: Escape each time
    QTest::addColumn<int>("questions");
    QTest::addColumn<QStringList>("replaced");
    const auto row = [](const char* name, const QList<int>& answers, int questions,
                        const QStringList& replaced) {
      QTest::newRow(name) << answers << questions << replaced;
    };
    row("Yes to each", {QMessageBox::Yes, QMessageBox::Yes, QMessageBox::Yes}, 3, {"a", "b", "c"});
    row("No to each", {QMessageBox::No, QMessageBox::No, QMessageBox::No}, 3, {});
    row("Escape to each", {}, 3, {});
    row("Yes to All", {QMessageBox::YesToAll}, 1, {"a", "b", "c"});
    row("No to All", {QMessageBox::NoToAll}, 1, {});
    row("Yes, then No to All", {QMessageBox::Yes, QMessageBox::NoToAll}, 2, {"a"});
    row("No, then Yes to All", {QMessageBox::No, QMessageBox::YesToAll}, 2, {"b", "c"});
  }
  void aBatchAsksWithFourAnswers() {
    QFETCH(QList<int>, answers);
    QFETCH(int, questions);
    QFETCH(QStringList, replaced);
    const std::vector<QString> names{"a", "b", "c"};
    std::vector<std::vector<std::uint8_t>> bytes;
    for (const QString& name : names) {
      const auto k = static_cast<std::uint32_t>(bytes.size());
      bytes.push_back(RandomBytes(100 + k, 20 + k));
      WriteFile(*dir_ / (name + ".dat").toStdString(), bytes.back());
      WriteFile(*dir_ / (name + ".bin").toStdString(), "old");
    }
    Form1& form = Open();
    QCOMPARE(form.File1()->selectFiles({"a.dat", "b.dat", "c.dat"}), 3);
    const bool summary = replaced.size() < static_cast<qsizetype>(names.size());
    std::vector<QMessageBox::StandardButton> clicks;
    for (int answer : answers) clicks.push_back(static_cast<QMessageBox::StandardButton>(answer));
    if (summary) clicks.push_back(QMessageBox::Ok);
    auto answerer = answers.isEmpty() ? MessageBoxAnswerer::AlwaysKey(Qt::Key_Escape)
                                      : MessageBoxAnswerer(clicks);
    int announced = 0;
    EventCounter count_announcements(form.StatusAnnouncer(), QEvent::Show, &announced);
    form.Command1()->click();

    const auto [asked, others] = SplitByTitle(answerer.seen(), U("上書き確認"));
    QCOMPARE(static_cast<int>(asked.size()), questions);
    QStringList four{U("はい(&Y)"), U("いいえ(&N)"), U("全てはい(&A)"), U("全ていいえ(&O)")};
    four.sort();
    for (std::size_t k = 0; k < asked.size(); ++k) {
      const std::string dump = *dir_ / (names[k] + ".bin").toStdString();
      QCOMPARE(asked[k].text, QString::fromStdString(texts::OverwriteQuestion(dump)));
      QCOMPARE(asked[k].icon, QMessageBox::Question);
      QStringList buttons = asked[k].buttons;
      buttons.sort();
      QCOMPARE(buttons, four);
      QCOMPARE(asked[k].default_button, U("いいえ(&N)"));
      QCOMPARE(asked[k].escape_button, U("いいえ(&N)"));
    }
    for (std::size_t k = 0; k < bytes.size(); ++k) {
      const std::string dump = ReadFile(*dir_ / (names[k] + ".bin").toStdString());
      QCOMPARE(dump, replaced.contains(names[k]) ? ReferenceDump(bytes[k], 2) : "old");
    }
    QCOMPARE(others.size(), std::size_t{summary ? 1U : 0U});
    if (summary) {
      QCOMPARE(others[0].icon, QMessageBox::Information);
      QCOMPARE(others[0].title, QStringLiteral("hexloom"));
      QVERIFY(others[0].text.contains(U("上書きしませんでした")));
      for (const QString& name : names) {
        QCOMPARE(others[0].text.contains("  " + name + ".dat"), !replaced.contains(name));
      }
    }
    const QString status = summary ? U("エラーで終了") : U("終了");
    QCOMPARE(form.Label1()->text(), status);
    QCOMPARE(announced, 1);
    QCOMPARE(QAccessible::queryAccessibleInterface(form.StatusAnnouncer())->text(QAccessible::Name),
             status);
  }

  // A refusal and an error in the middle of a batch are recorded and the
  // batch goes on, showing which file of how many it is on; one box at the
  // end says what did not finish and why, in the job's own words.
  void aBatchGoesOnPastARefusalAndAnError() {
    const auto first = RandomBytes(5000, 12);
    const auto fourth = RandomBytes(300000, 13);
    WriteFile(*dir_ / "a.dat", first);
    WriteFile(*dir_ / "b.bin", "a source with the dumps' extension");
    WriteFile(*dir_ / "c.dat", "x");
    std::filesystem::create_directory(*dir_ / "c.bin");  // its dump cannot be written
    WriteFile(*dir_ / "d.dat", fourth);
    WriteFile(*dir_ / "e.dat", "");
    Form1& form = Open();
    QTest::keyClick(form.File1(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(SelectedNames(form), (QStringList{"a.dat", "b.bin", "c.dat", "d.dat", "e.dat"}));
    MessageBoxAnswerer ok({QMessageBox::Ok});
    int announced = 0;
    EventCounter count_announcements(form.StatusAnnouncer(), QEvent::Show, &announced);
    QStringList statuses;
    QStringList captions;
    const auto slow = SlowReads();
    QTimer during;  // fires at each pump of the conversion
    QObject::connect(&during, &QTimer::timeout, &during, [&] {
      if (statuses.isEmpty() || statuses.last() != form.Label1()->text()) {
        statuses << form.Label1()->text();
      }
      captions << form.Command1()->text();
    });
    during.start(0);
    form.Command1()->click();
    during.stop();

    QCOMPARE(ok.seen().size(), std::size_t{1});
    QCOMPARE(ok.seen()[0].text,
             U("次のファイルは変換されませんでした。\r\n\r\n"
               "拡張子が bin のファイルは利用できません（1 件）\r\n  b.bin\r\n\r\n") +
                 ErrorText(EISDIR) +
                 U("（1 件）\r\n  c.dat\r\n\r\n"
                   "ファイルが存在しません（1 件）\r\n  e.dat"));
    QCOMPARE(ok.seen()[0].icon, QMessageBox::Information);
    QCOMPARE(ok.seen()[0].title, QStringLiteral("hexloom"));
    QVERIFY(!ok.seen()[0].text_scrolls);
    QCOMPARE(ReadFile(*dir_ / "a.bin"), ReferenceDump(first, 2));
    QCOMPARE(ReadFile(*dir_ / "d.bin"), ReferenceDump(fourth, 2));
    QVERIFY(std::filesystem::is_directory(*dir_ / "c.bin"));
    QVERIFY(!std::filesystem::exists(*dir_ / "e.bin"));
    QCOMPARE(form.Label1()->text(), U("エラーで終了"));
    QCOMPARE(form.Command1()->text(), U("コンバート"));
    QCOMPARE(announced, 1);
    // The list, read again with the new dumps, keeps the selection.
    QVERIFY(WaitForListing(form));
    QVERIFY(Items(form.File1()).contains("d.bin"));
    QCOMPARE(SelectedNames(form), (QStringList{"a.dat", "b.bin", "c.dat", "d.dat", "e.dat"}));

    // While it ran: "file/files name done / total", the fourth file's too,
    // and the button "中止" for the whole batch.
    const QRegularExpression progress("^([1-5])/5 ([a-e]\\.dat) [0-9]+ / [0-9]+$");
    QStringList on_fourth;
    for (const QString& status : statuses) {
      const auto match = progress.match(status);
      if (match.hasMatch() && match.captured(1) == "4") on_fourth << match.captured(2);
    }
    QVERIFY2(!on_fourth.isEmpty(), qPrintable(statuses.join(" | ")));
    QCOMPARE(on_fourth.first(), QStringLiteral("d.dat"));
    QVERIFY(captions.contains(U("中止")));
    QVERIFY2(!captions.contains(U("コンバート")) ||
                 captions.lastIndexOf(U("中止")) < captions.indexOf(U("コンバート")),
             qPrintable(captions.join(" ")));
  }

  // A batch's progress names the file, cut in its middle when the status
  // line is too narrow for it: the counts always show whole.
  // Every name shows as it is, in each place the window shows one: one
  // line, its controls and bidirectional controls written out (as the
  // README lists), plain text however much it looks like markup, and a
  // name that is not UTF-8 as it always showed. The name on disk and the
  // file converted are the ones the user has.
  void namesShowAsTheyAre_data() {
    QTest::addColumn<QByteArray>("stem");  // of the file's name on disk, before the padding
    QTest::addColumn<QString>("shown");    // as the window shows that stem
    const auto row = [](const char* what, const std::string& stem, const QString& shown) {
      QTest::addRow("%s", what) << QByteArray::fromStdString(stem) << shown;
    };
    row("newlines", "n\n\n\nx", U("n\\n\\n\\nx"));
    row("200 newlines", "n" + std::string(200, '\n'), U("n") + U("\\n").repeated(200));
    row("carriage return and tab", "a\rb\tc", U("a\\rb\\tc"));
    row("C0 controls", "c\x01\x1b", U("c\\x01\\x1B"));
    row("DEL", "d\x7f", U("d\\x7F"));
    row("C1 controls", "e\xc2\x85\xc2\x9b", U("e\\u0085\\u009B"));
    for (const char* bidi : {"\u202a", "\u202b", "\u202c", "\u202d", "\u202e", "\u2066", "\u2067",
                             "\u2068", "\u2069", "\u200e", "\u200f", "\u061c"}) {
      const QString code = QString::number(QString::fromUtf8(bidi).at(0).unicode(), 16)
                               .toUpper()
                               .rightJustified(4, '0');
      QTest::addRow("bidi U+%s", qPrintable(code))
          << QByteArray("evil") + bidi + "txt.exe" << U("evil\\u") + code + U("txt.exe");
    }
    row("line separator", "l\u2028m", U("l\\u2028m"));
    row("looks like HTML", "<h1>AAAA", U("<h1>AAAA"));
    row("looks like an entity", "&lt;b&gt;BBB", U("&lt;b&gt;BBB"));
    row("backslash", "back\\n", U("back\\\\n"));
    row("yen sign before an escape's letter", "y\u00a5n\u00a51", U("y\\u00A5n\u00a51"));
    row("long", std::string(180, 'L'), QString(180, 'L'));
    row("not UTF-8", "bad\xff\xfe", QString::fromUtf8("bad\xff\xfe"));
  }
  void namesShowAsTheyAre() {
    QFETCH(QByteArray, stem);
    QFETCH(QString, shown);
    // Long enough for each list to cut it, so that its tooltip shows; within
    // the 255 bytes of a name with its extension.
    const int padding = std::min(60, 250 - static_cast<int>(stem.size()));
    const std::string base =
        stem.toStdString() + std::string(static_cast<std::size_t>(padding), 'x');
    const QString shown_base = shown + QString(padding, 'x');
    const std::string name = base + ".txt";
    const QString shown_name = shown_base + U(".txt");
    const auto bytes = RandomBytes(3000, 40);
    WriteFile(*dir_ / name, bytes);
    WriteFile(*dir_ / (base + ".bin"), "old");
    WriteFile(*dir_ / "b.bin", "refused");
    std::filesystem::create_directory(*dir_ / base);
    Form1& form = Open();
    const bool utf8 = QString::fromUtf8(stem).toUtf8() == stem;

    // The file list, its tooltip and what screen readers read of it.
    QListWidgetItem* item = nullptr;
    for (int k = 0; k < form.File1()->count(); ++k) {
      if (form.File1()->item(k)->text() == shown_name) item = form.File1()->item(k);
    }
    QVERIFY2(item != nullptr, qPrintable(Items(form.File1()).join('|')));
    QVERIFY(!utf8 || ReadsPlain(item->text()));
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(form.File1());
    QAccessibleInterface* entry = list->child(form.File1()->row(item));
    QVERIFY(entry != nullptr);
    QCOMPARE(entry->text(QAccessible::Name), shown_name);
    const QPoint at = form.File1()->visualItemRect(item).center();
    QHelpEvent help(QEvent::ToolTip, at, form.File1()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(form.File1()->viewport(), &help);
    QVERIFY(NameTip() != nullptr);
    // In lines that fit the screen, where it is wider.
    QCOMPARE(QString(NameTip()->text()).remove('\n'), shown_name);

    // The directory list and the drive list.
    QVERIFY(DirItem(form.Dir1(), shown_base) != nullptr);
    form.Drive1()->addDrive(QStringLiteral("/n"), QString::fromUtf8(stem));
    form.Drive1()->setDrive(QStringLiteral("/n"));
    QCOMPARE(form.Drive1()->currentText(), U("/n  [") + shown + U("]"));

    // The status line: the counts, then the name's start.
    form.ShowProgress({.done = 5, .total = 10, .file = 1, .files = 2, .name = name});
    const QString status = form.Label1()->text();
    QVERIFY2(status.startsWith(U("1/2 ") + shown_name.left(1)), qPrintable(status));
    QVERIFY2(!utf8 || ReadsPlain(status), qPrintable(status));

    // A batch with it: its question, then the summary.
    QCOMPARE(form.File1()->selectFiles({name, "b.bin"}), 2);
    const QString dump = QString::fromStdString(dir_->path()) + '/' + shown_base + U(".bin");
    {
      MessageBoxAnswerer answerer({QMessageBox::No, QMessageBox::Ok});
      form.Command1()->click();
      QCOMPARE(answerer.seen().size(), std::size_t{2});
      const QStringList lines = answerer.seen()[0].text.split(U("\r\n"));
      QCOMPARE(lines.size(), 3);
      QCOMPARE(lines[0], U("出力先ファイル"));
      QVERIFY(!utf8 || ReadsPlain(lines[1]));
      // Whole, or shortened in its middle, its start and end kept.
      QVERIFY2(
          lines[1] == dump || (lines[1].contains(U("…")) && lines[1].startsWith(dump.left(12)) &&
                               lines[1].endsWith(U("x.bin"))),
          qPrintable(lines[1]));
      QCOMPARE(lines[2], U("は既に存在します。上書きしてもいいですか？"));
      const QString summary = answerer.seen()[1].text;
      QVERIFY2((summary + U("\r\n")).contains(U("\r\n  ") + shown_name + U("\r\n")),
               qPrintable(summary));
      QVERIFY(!utf8 || ReadsPlain(QString(summary).remove(U("\r\n"))));
    }
    QCOMPARE(ReadFile(*dir_ / (base + ".bin")), std::string("old"));

    // The error box of a dump whose directory the disk did not confirm;
    // the file converted is the one named.
    QCOMPARE(form.File1()->selectFiles({name}), 1);
    {
      SystemCallFaults faults;
      faults.Fail(sys::Call::kSyncDirectory, EIO, SystemCallFaults::kEvery);
      MessageBoxAnswerer answerer({QMessageBox::Yes, QMessageBox::Ok});
      form.Command1()->click();
      QCOMPARE(answerer.seen().size(), std::size_t{2});
      QCOMPARE(answerer.seen()[1].text,
               U("出力先ファイル\r\n") + QString::fromStdString(dir_->path()) + '/' + shown_base +
                   U(".bin\r\nに新しいテキストを書き込みましたが、ディスクへの保存を確認できません"
                     "でした。\r\n") +
                   ErrorText(EIO));
    }
    QVERIFY(std::filesystem::exists(*dir_ / name));
    QCOMPARE(ReadFile(*dir_ / (base + ".bin")), ReferenceDump(bytes, 2));

    // The box for a path given on the command line that is not there.
    {
      MessageBoxAnswerer ok({QMessageBox::Ok});
      form.OpenPaths({base + ".gone"}, dir_->path());
      QTRY_COMPARE(ok.seen().size(), std::size_t{1});
      QCOMPARE(ok.seen()[0].text, U("見つかりません:\n") + QString::fromStdString(dir_->path()) +
                                      '/' + shown_base + U(".gone"));
    }
  }

  // However long the path, the question's note and the question itself
  // show whole, in a box no taller than the screen: the path gives way in
  // its middle.
  void theQuestionsNoteAndQuestionAlwaysShow() {
    const std::string base = "n" + std::string(200, '\n');
    std::filesystem::create_directory(*dir_ / "victim");
    WriteFile(*dir_ / "victim/thesis.txt", "my thesis");
    WriteFile(*dir_ / (base + ".txt"), "source");
    std::filesystem::create_symlink("victim/thesis.txt", *dir_ / (base + ".bin"));
    Form1& form = Open();
    QCOMPARE(form.File1()->selectFiles({base + ".txt"}), 1);
    MessageBoxAnswerer answerer({QMessageBox::No});
    form.Command1()->click();
    QCOMPARE(answerer.seen().size(), std::size_t{1});
    const testing::SeenBox& question = answerer.seen()[0];
    const QStringList lines = question.text.split(U("\r\n"));
    QCOMPARE(lines.size(), 4);
    QVERIFY2(lines[1].startsWith(QString::fromStdString(dir_->path()).left(8)) &&
                 lines[1].contains(U("…")) && lines[1].endsWith(U("\\n\\n.bin")),
             qPrintable(lines[1]));
    QCOMPARE(lines[2],
             U("（リンク先: ") + QString::fromStdString(*dir_ / "victim/thesis.txt") + U("）"));
    QCOMPARE(lines[3], U("は既に存在します。上書きしてもいいですか？"));
    QVERIFY(!question.text_scrolls);
    QVERIFY2(question.size.height() <= form.screen()->availableGeometry().height(),
             qPrintable(QString::number(question.size.height())));
    QVERIFY(question.size.width() <= form.screen()->availableGeometry().width());
    QCOMPARE(ReadFile(*dir_ / "victim/thesis.txt"), std::string("my thesis"));
  }

  // The status line names the file whatever the numbers: the counts, the
  // name's start and its extension, for names of 1 to 255 bytes and files of
  // 1 byte to 10 TB; the numbers give way to a percentage where they no
  // longer fit. (ctest runs this at scale 1 and 2.)
  void theStatusLineAlwaysNamesTheFile() {
    Form1& form = Open();
    const QFontMetrics metrics(form.Label1()->font());
    const int room = form.Label1()->contentsRect().width();
    const QByteArray scale = qgetenv("QT_SCALE_FACTOR");
    QCOMPARE(form.devicePixelRatio(), scale.isEmpty() ? 1.0 : scale.toDouble());
    const std::vector<std::int64_t> sizes = {1,         999,           1000000,       2147483647,
                                             200000000, 1000000000000, 10000000000000};
    // "k/n name numbers", the numbers as "done / total" or a percentage.
    const QRegularExpression shape(U("^[0-9]+/[0-9]+ (.+) (?:([0-9]+) / ([0-9]+)|([0-9]{1,3})%)$"));
    int percentages = 0;
    for (const char* letter : {"n", "字", "\xf0\x9f\x93\x84"}) {  // 1, 3 and 4 bytes
      const std::string one(letter);
      for (std::size_t bytes = 1; bytes <= 255; ++bytes) {
        // Of `bytes` bytes, with the extension ".dat" once there is room.
        const std::size_t stem = bytes > 4 ? (bytes - 4) / one.size() : bytes / one.size();
        if (stem == 0) continue;
        std::string name;
        for (std::size_t k = 0; k < stem; ++k) name += one;
        if (bytes > 4) name += ".dat";
        const QString whole = QString::fromStdString(name);
        for (const std::int64_t size : sizes) {
          for (const auto& [file, files] : {std::pair{1, 3}, std::pair{123, 456}}) {
            const ProgressLine line{
                .file = file, .files = files, .name = name, .done = size / 2, .total = size};
            const QString text = FitProgressLine(line, metrics, room);
            const QString where = QString::number(bytes) + U(" bytes, ") + QString::number(size);
            QVERIFY2(metrics.horizontalAdvance(text) <= room, qPrintable(where + ": " + text));
            const QString counts = QString::number(file) + '/' + QString::number(files) + ' ';
            QVERIFY2(text.startsWith(counts + whole.left(QString::fromUtf8(letter).size())),
                     qPrintable(where + ": " + text));
            const auto match = shape.match(text);
            QVERIFY2(match.hasMatch(), qPrintable(where + ": " + text));
            const QString shown_name = match.captured(1);
            QVERIFY2(shown_name == whole || (shown_name.contains(U("…")) && bytes > 4 &&
                                             shown_name.endsWith(U(".dat"))),
                     qPrintable(where + ": " + text));
            if (match.captured(4).isEmpty()) {
              QCOMPARE(match.captured(2).toLongLong(), size / 2);
              QCOMPARE(match.captured(3).toLongLong(), size);
            } else {
              ++percentages;
              QCOMPARE(match.captured(4).toLongLong(), size / 2 * 100 / size);
            }
          }
        }
      }
    }
    QVERIFY(percentages > 0);
    // What the window shows is that text.
    const Progress progress{.done = 45800000,
                            .total = 60000000,
                            .file = 1,
                            .files = 3,
                            .name = std::string(200, 'x') + ".txt"};
    form.ShowProgress(progress);
    // Before its numbers give way, the line is drawn smaller: the text is
    // the one fitted at the size it is drawn at.
    QCOMPARE(
        form.Label1()->text(),
        FitProgressLine(
            {.file = 1, .files = 3, .name = progress.name, .done = 45800000, .total = 60000000},
            QFontMetrics(form.Label1()->font()), room));
    QVERIFY(form.Label1()->text().endsWith(U(".txt 76%")) ||
            form.Label1()->text().endsWith(U(".txt 45800000 / 60000000")));
  }

  // From a conversion's first check or question on, the status line no
  // longer shows the result of the one before.
  void aNewConversionClearsTheLastResult() {
    WriteFile(*dir_ / "a.dat", "AB");
    WriteFile(*dir_ / "b.dat", "CD");
    WriteFile(*dir_ / "c.dat", "EF");
    WriteFile(*dir_ / "b.bin", "old");
    Form1& form = Open();
    Select(form.File1(), "a.dat");
    form.Command1()->click();
    QCOMPARE(form.Label1()->text(), U("終了"));
    QCOMPARE(form.File1()->selectFiles({"b.dat", "c.dat"}), 2);
    std::optional<QString> during_question;
    OnShow watch([&](QWidget* shown) {
      if (shown->windowTitle() == U("上書き確認")) during_question = form.Label1()->text();
    });
    MessageBoxAnswerer answerer({QMessageBox::No, QMessageBox::Ok});
    form.Command1()->click();
    QVERIFY2(during_question.has_value(), "the question was not seen");
    QCOMPARE(*during_question, QString());
    QCOMPARE(form.Label1()->text(), U("エラーで終了"));
  }

  void aBatchShowsItsCountsWhateverTheNameLength() {
    const std::string long_name = std::string(150, 'n') + ".dat";
    WriteFile(*dir_ / long_name, RandomBytes(1000000, 16));
    WriteFile(*dir_ / "z.dat", RandomBytes(1000000, 17));
    Form1& form = Open();
    QTest::keyClick(form.File1(), Qt::Key_A, Qt::ControlModifier);
    std::vector<std::pair<QString, QFont>> statuses;
    const auto slow = SlowReads();
    QTimer during;  // fires at each pump of the conversion
    QObject::connect(&during, &QTimer::timeout, &during,
                     [&] { statuses.emplace_back(form.Label1()->text(), form.Label1()->font()); });
    during.start(0);
    form.Command1()->click();
    during.stop();
    QCOMPARE(form.Label1()->text(), U("終了"));
    // The numbers are drawn smaller, then become a percentage, where they
    // and the name's start and extension do not fit together.
    const QRegularExpression progress(
        U("^([12])/2 (n+…\\.dat|z\\.dat) ([0-9]+ / 1000000|[0-9]{1,3}%)$"));
    QStringList files;
    for (const auto& [status, font] : statuses) {
      if (status.isEmpty() || status == U("終了")) continue;
      QVERIFY2(progress.match(status).hasMatch(), qPrintable(status));
      QVERIFY2(
          QFontMetrics(font).horizontalAdvance(status) <= form.Label1()->contentsRect().width(),
          qPrintable(status));
      files << progress.match(status).captured(1);
    }
    QVERIFY(files.contains("1") && files.contains("2"));
  }

  // 中止 in the middle of a batch stops the file it is on (nothing written
  // for it) and the rest; the dumps already finished stay, and the summary
  // lists what was not converted.
  void abortInTheMiddleOfABatch() {
    const auto small = RandomBytes(1000, 14);
    WriteFile(*dir_ / "a.dat", small);
    WriteFile(*dir_ / "b.dat", RandomBytes(2000000, 15));
    WriteFile(*dir_ / "c.dat", small);
    Form1& form = Open();
    QCOMPARE(form.File1()->selectFiles({"a.dat", "b.dat", "c.dat"}), 3);
    MessageBoxAnswerer ok({QMessageBox::Ok});
    int announced = 0;
    EventCounter count_announcements(form.StatusAnnouncer(), QEvent::Show, &announced);
    const auto slow = SlowReads();
    QString aborted_at;
    QTimer during;  // fires at each pump of the conversion
    QObject::connect(&during, &QTimer::timeout, &during, [&] {
      if (aborted_at.isEmpty() && form.Converting() && form.Label1()->text().startsWith("2/3 ")) {
        aborted_at = form.Label1()->text();
        form.Command1()->click();
      }
    });
    during.start(0);
    form.Command1()->click();
    during.stop();

    QVERIFY2(aborted_at.startsWith("2/3 b.dat "), qPrintable(aborted_at));
    QCOMPARE(ReadFile(*dir_ / "a.bin"), ReferenceDump(small, 2));
    QCOMPARE(dir_->Names(), (std::vector<std::string>{"a.bin", "a.dat", "b.dat", "c.dat"}));
    QCOMPARE(ok.seen().size(), std::size_t{1});
    QCOMPARE(ok.seen()[0].text, U("次のファイルは変換されませんでした。\r\n\r\n"
                                  "ユーザーからの中止（2 件）\r\n  b.dat\r\n  c.dat"));
    QCOMPARE(form.Label1()->text(), U("ユーザーからの中止"));
    QCOMPARE(form.Command1()->text(), U("コンバート"));
    QVERIFY(!form.Converting());
    QCOMPARE(announced, 1);
  }

  // A batch of 50,000 files: Ctrl+A, コンバート, 中止 after a few thousand.
  // Opening their folder, choosing them all, each step of the batch and its
  // end stay short on the window's thread, the summary shows, and the list read again afterwards
  // still has them all chosen.
  void aBatchOfFiftyThousandFiles() {
    constexpr int kFiles = 50000;
    constexpr int kAbortAfter = 2000;
    for (int k = 0; k < kFiles; ++k) {
      WriteFile(*dir_ / QString("f%1.dat").arg(k, 5, 10, QChar('0')).toStdString(), "x");
    }
    // The longest the window's thread went without coming back to its
    // events, from when it starts.
    QElapsedTimer since_last;
    qint64 longest = 0;
    QTimer beat;
    QString longest_after;  // the status as the longest step ended
    QObject::connect(&beat, &QTimer::timeout, &beat, [&] {
      const qint64 step = since_last.restart();
      if (step > longest) {
        longest = step;
        longest_after = form_ == nullptr ? QString() : form_->Label1()->text();
      }
    });
    since_last.start();
    beat.start(0);
    Form1& form = Open();
    QCOMPARE(form.File1()->count(), kFiles);
    // The list settles (it is laid out a part at a time) as the user looks.
    QTest::qWait(1000);
    QElapsedTimer select_all;
    select_all.start();
    QTest::keyClick(form.File1(), Qt::Key_A, Qt::ControlModifier);
    const qint64 select_all_ms = select_all.elapsed();
    QCOMPARE(SelectedNames(form).size(), kFiles);
    QTest::qWait(200);
    beat.stop();
    qInfo("the longest step opening the folder, with Ctrl+A: %lld ms", longest);
    const qint64 longest_open = longest;
    longest = 0;
    MessageBoxAnswerer ok({QMessageBox::Ok});
    QElapsedTimer ended;
    QTimer during;  // fires at each pump of the conversion
    QObject::connect(&during, &QTimer::timeout, &during, [&] {
      // The status shows at display pace: not every count shows.
      if (!ended.isValid() && form.Converting() &&
          form.Label1()->text().section('/', 0, 0).toInt() >= kAbortAfter) {
        form.Command1()->click();
        ended.start();
      }
    });
    since_last.start();
    beat.start(0);
    during.start(0);
    form.Command1()->click();
    during.stop();
    beat.stop();
    qInfo("Ctrl+A: %lld ms; the longest step: %lld ms, before \"%s\"", select_all_ms, longest,
          qPrintable(longest_after));
    QVERIFY(ended.isValid());
    QVERIFY(WaitForListing(form));
    // 中止 drops the texts of the group not yet renamed (io_sizes.h).
    const int made = form.File1()->count() - kFiles;
    QVERIFY2(made >= kAbortAfter - 1 - static_cast<int>(kGroupFiles),
             qPrintable(QString::number(made)));
    QCOMPARE(ok.seen().size(), std::size_t{1});
    QVERIFY2(ok.seen()[0].text.contains(U("ユーザーからの中止（%1 件）").arg(kFiles - made)),
             qPrintable(ok.seen()[0].text.left(200)));
    QCOMPARE(form.Label1()->text(), U("ユーザーからの中止"));
    // No freeze: the times themselves are the benchmark's (under a second
    // here, minutes when each file was chosen on its own).
    QVERIFY2(select_all_ms < 5000, qPrintable(QString::number(select_all_ms)));
    QVERIFY2(longest < 5000, qPrintable(QString::number(longest)));
    QVERIFY2(longest_open < 5000, qPrintable(QString::number(longest_open)));
    QCOMPARE(SelectedNames(form).size(), kFiles);
  }

  // Enter, Enter, Enter in quick succession on a slow disk: one conversion,
  // aborted by the second, and the third, just after its end, starts
  // nothing. Half a second later Enter converts again.
  void enterJustAfterAnAbortStartsNothing() {
    WriteFile(*dir_ / "data.dat", RandomBytes(2000000, 16));
    Form1& form = Open();
    Select(form.File1(), "data.dat");
    form.File1()->setFocus();
    MessageBoxAnswerer none({});
    {
      const auto slow = SlowReads();
      AtFirstPump([&] { QTest::keyClick(form.File1(), Qt::Key_Return); });
      QTest::keyClick(form.File1(), Qt::Key_Return);
      QCOMPARE(form.Label1()->text(), U("ユーザーからの中止"));
      QTest::keyClick(form.File1(), Qt::Key_Return);
      QTest::mouseDClick(form.File1()->viewport(), Qt::LeftButton, {},
                         form.File1()->visualItemRect(form.File1()->item(0)).center());
      QCOMPARE(form.Label1()->text(), U("ユーザーからの中止"));
      QVERIFY(!form.Converting());
      QCOMPARE(dir_->Names(), std::vector<std::string>{"data.dat"});
    }
    QTest::qWait(600);
    QTest::keyClick(form.File1(), Qt::Key_Return);
    QCOMPARE(form.Label1()->text(), U("終了"));
    QCOMPARE(dir_->Names(), (std::vector<std::string>{"data.bin", "data.dat"}));
    QVERIFY(none.seen().empty());
  }

  // A summary of hundreds of files with many reasons is taller than a
  // screen as QMessageBox lays it out: its text scrolls in a box that fits,
  // and the text is still the job's.
  void aLongSummaryFitsOnTheScreen() {
    constexpr int kEach = 60;
    for (int k = 0; k < kEach; ++k) {
      const std::string number = QString("%1").arg(k, 3, 10, QChar('0')).toStdString();
      WriteFile(*dir_ / ("e" + number + ".dat"), "");                      // empty
      std::filesystem::create_directory(*dir_ / ("f" + number + ".bin"));  // an error
      WriteFile(*dir_ / ("f" + number + ".dat"), "x");
      WriteFile(*dir_ / ("n" + number + ".dat"), "x");  // declined
      WriteFile(*dir_ / ("n" + number + ".bin"), "old");
      WriteFile(*dir_ / ("s" + number + ".dat"), "x");  // its own dump
      std::filesystem::create_hard_link(*dir_ / ("s" + number + ".dat"),
                                        *dir_ / ("s" + number + ".bin"));
    }
    Form1& form = Open();
    QTest::keyClick(form.File1(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(SelectedNames(form).size(), 6 * kEach);
    MessageBoxAnswerer answerer({QMessageBox::NoToAll, QMessageBox::Ok});
    form.Command1()->click();

    QCOMPARE(answerer.seen().size(), std::size_t{2});
    const testing::SeenBox& summary = answerer.seen()[1];
    QVERIFY(summary.text.startsWith(U("次のファイルは変換されませんでした。")));
    QCOMPARE(summary.text.count(U(" 件）")), 5);  // five reasons
    QCOMPARE(summary.text.count(U("ほか 50 件")), 4);
    QCOMPARE(summary.text.count(U("ほか 110 件")), 1);  // the .bin sources
    const QRect screen = form.screen()->availableGeometry();
    QVERIFY2(summary.size.height() <= screen.height(),
             qPrintable(QStringLiteral("%1 > %2").arg(summary.size.height()).arg(screen.height())));
    QVERIFY(summary.size.width() <= screen.width());
    QVERIFY(summary.text_scrolls);
    QCOMPARE(form.Label1()->text(), U("エラーで終了"));
  }

  // Names too long for a message box to wrap: the summary fits on the
  // screen and scrolls, each name whole.
  void aSummaryOfLongNamesFitsOnTheScreen() {
    for (int k = 0; k < 10; ++k)
      WriteFile(*dir_ / (std::string(190, 'x') + std::to_string(k) + ".bin"), "x");
    Form1& form = Open();
    QTest::keyClick(form.File1(), Qt::Key_A, Qt::ControlModifier);
    MessageBoxAnswerer answerer({QMessageBox::Ok});
    form.Command1()->click();
    QCOMPARE(answerer.seen().size(), std::size_t{1});
    const testing::SeenBox& summary = answerer.seen()[0];
    QVERIFY(summary.text.contains(U("（10 件）")));
    const QRect screen = form.screen()->availableGeometry();
    QVERIFY2(summary.size.width() <= screen.width(),
             qPrintable(QStringLiteral("%1 > %2").arg(summary.size.width()).arg(screen.width())));
    QVERIFY(summary.size.height() <= screen.height());
    QVERIFY(summary.text_scrolls);
  }

  void command1AbortsARunningConversion() {
    WriteFile(*dir_ / "big.dat", RandomBytes(2000000, 3));
    Form1& form = Open();
    Select(form.File1(), "big.dat");
    const auto slow = SlowReads();
    QString caption_while_running;
    AtFirstPump([&] {
      caption_while_running = form.Command1()->text();
      QVERIFY(form.Converting());
      form.Command1()->click();  // abort
      form.Command1()->click();  // ignored: one job at a time
    });
    form.Command1()->click();
    QCOMPARE(caption_while_running, U("中止"));
    QCOMPARE(form.Label1()->text(), U("ユーザーからの中止"));
    QCOMPARE(form.Command1()->text(), U("コンバート"));
    QVERIFY(!form.Converting());
    QCOMPARE(dir_->Names(), std::vector<std::string>{"big.dat"});
  }

  // The second press of a double-click on Command1 neither restarts the
  // conversion that its first press aborted nor aborts the one it started.
  void aDoubleClickOnCommand1IsOnePress_data() {
    QTest::addColumn<bool>("first_press_aborts");
    QTest::newRow("on 中止, second press after the abort") << true;
    QTest::newRow("on コンバート, second press during the conversion") << false;
  }
  void aDoubleClickOnCommand1IsOnePress() {
    QFETCH(bool, first_press_aborts);
    const auto bytes = RandomBytes(2000000, 6);
    WriteFile(*dir_ / "big.dat", bytes);
    Form1& form = Open();
    Select(form.File1(), "big.dat");
    const auto slow = SlowReads();
    // Real mouse events through the window, the second press 60 ms after
    // the first, as the system stamps them.
    int first_press = 0;
    const auto press = [&](bool second) {
      if (second) {
        QTest::lastMouseTimestamp = first_press + 59;  // each event adds 1
      } else {
        first_press = QTest::lastMouseTimestamp + 1;
      }
      QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {},
                        form.Command1()->geometry().center());
    };
    if (first_press_aborts) {
      AtFirstPump([&] { press(false); });
      form.Command1()->click();
      QCOMPARE(form.Label1()->text(), U("ユーザーからの中止"));
      press(true);
      QCOMPARE(form.Label1()->text(), U("ユーザーからの中止"));
      QCOMPARE(dir_->Names(), std::vector<std::string>{"big.dat"});
    } else {
      AtFirstPump([&] { press(true); });
      press(false);
      QCOMPARE(form.Label1()->text(), U("終了"));
      QCOMPARE(ReadFile(*dir_ / "big.bin"), ReferenceDump(bytes, 2));
    }
    QCOMPARE(form.Command1()->text(), U("コンバート"));
  }

  void aDoubleClickDuringAConversionIsIgnored() {
    const auto bytes = RandomBytes(500000, 4);
    WriteFile(*dir_ / "big.dat", bytes);
    WriteFile(*dir_ / "other.dat", "x");
    Form1& form = Open();
    Select(form.File1(), "big.dat");
    const auto slow = SlowReads();
    AtFirstPump([&] {
      auto* item = form.File1()->findItems("other.dat", Qt::MatchExactly).first();
      form.File1()->setCurrentItem(item);
      emit form.File1()->itemDoubleClicked(item);
    });
    form.Command1()->click();
    QCOMPARE(form.Label1()->text(), U("終了"));
    QCOMPARE(ReadFile(*dir_ / "big.bin"), ReferenceDump(bytes, 2));
    QVERIFY(!std::filesystem::exists(*dir_ / "other.bin"));
  }

  void closingDuringAConversionAbortsItThenCloses() {
    WriteFile(*dir_ / "big.dat", RandomBytes(2000000, 5));
    Form1& form = Open();
    Select(form.File1(), "big.dat");
    {
      const auto slow = SlowReads();
      AtFirstPump([&] { form.close(); });
      form.Command1()->click();
      QVERIFY(!form.isVisible());
    }  // the conversion's own thread has ended here
    QCOMPARE(dir_->Names(), std::vector<std::string>{"big.dat"});
  }

  // The version box neither stops a running conversion nor keeps the user
  // from aborting it: it is not modal.
  void theVersionBoxLeavesAConversionRunningAndAbortable() {
    WriteFile(*dir_ / "big.dat", RandomBytes(2000000, 8));
    Form1& form = Open();
    Select(form.File1(), "big.dat");
    MessageBoxAnswerer ok({QMessageBox::Ok});
    bool box_open_while_aborting = false;
    {
      const auto slow = SlowReads();
      AtFirstPump([&] {
        form.Command2()->click();
        box_open_while_aborting = VersionBox() != nullptr && form.Converting();
        form.Command1()->click();  // abort, the box still open
      });
      form.Command1()->click();
    }
    QVERIFY(box_open_while_aborting);
    QCOMPARE(form.Label1()->text(), U("ユーザーからの中止"));
    QCOMPARE(ok.seen().size(), std::size_t{1});
    QCOMPARE(dir_->Names(), std::vector<std::string>{"big.dat"});
  }

  void showsTheVersionBox() {
    Form1& form = Open();
    MessageBoxAnswerer ok({QMessageBox::Ok});
    QTest::mouseClick(form.Command2(), Qt::LeftButton);
    QCOMPARE(ok.seen().size(), std::size_t{1});
    QCOMPARE(ok.seen()[0].text,
             U("バイナリダンプソフト Hexloom v1.0\r\n") + QString(48, ' ') + U("ＶＡＲＬ"));
    QCOMPARE(ok.seen()[0].title, U("バージョン情報"));
    QCOMPARE(ok.seen()[0].icon, QMessageBox::Information);
    QCOMPARE(ok.seen()[0].buttons.size(), 1);
    QTRY_VERIFY(VersionBox() == nullptr);

    // Enter presses Command2 when it has the focus.
    form.Command2()->setFocus();
    MessageBoxAnswerer again({QMessageBox::Ok});
    QTest::keyClick(form.Command2(), Qt::Key_Return);
    QCOMPARE(again.seen().size(), std::size_t{1});
    QCOMPARE(again.seen()[0].title, U("バージョン情報"));
  }

  // Tab and Shift+Tab enter the option group on the option that is on, and
  // Space there changes nothing; the arrows move the choice.
  void tabEntersTheOptionGroupOnTheOptionThatIsOn_data() {
    QTest::addColumn<int>("on");
    QTest::addColumn<bool>("backward");
    for (int on = 0; on < 3; ++on) {
      QTest::addRow("option %d on, Tab", on) << on << false;
      QTest::addRow("option %d on, Shift+Tab", on) << on << true;
    }
  }
  void tabEntersTheOptionGroupOnTheOptionThatIsOn() {
    QFETCH(int, on);
    QFETCH(bool, backward);
    WriteFile(*dir_ / "data.dat", "AB");
    Form1& form = Open();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.Option1(on)->setChecked(true);
    QWidget* start = backward ? static_cast<QWidget*>(form.Drive1()) : form.Command2();
    start->setFocus();
    QTest::keyClick(start, Qt::Key_Tab, backward ? Qt::ShiftModifier : Qt::NoModifier);
    QCOMPARE(QApplication::focusWidget(), form.Option1(on));
    QTest::keyClick(form.Option1(on), Qt::Key_Space);
    QCOMPARE(form.SelectedOption(), on);
    // Leaving the group takes one Tab, whichever option is on.
    QTest::keyClick(form.Option1(on), Qt::Key_Tab, backward ? Qt::ShiftModifier : Qt::NoModifier);
    QCOMPARE(QApplication::focusWidget(),
             backward ? static_cast<QWidget*>(form.Command2()) : form.Drive1());

    // An arrow moves the choice, and Tab follows it.
    form.Option1(on)->setFocus();
    QTest::keyClick(form.Option1(on), on == 2 ? Qt::Key_Up : Qt::Key_Down);
    const int moved = on == 2 ? 1 : on + 1;
    QCOMPARE(form.SelectedOption(), moved);
    form.Command2()->setFocus();
    QTest::keyClick(form.Command2(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form.Option1(moved));
  }

  void escapeDoesNotCloseTheWindow() {
    Form1& form = Open();
    form.File1()->setFocus();
    QTest::keyClick(form.File1(), Qt::Key_Escape);
    QVERIFY(form.isVisible());
  }

  void errorsEndInTheErrorReport() {
    WriteFile(*dir_ / "data.txt", "abc");
    std::filesystem::create_directory(*dir_ / "data.bin");
    Form1& form = Open();
    Select(form.File1(), "data.txt");
    MessageBoxAnswerer ok({QMessageBox::Ok});
    QTest::mouseClick(form.Command1(), Qt::LeftButton);
    QCOMPARE(ok.seen().size(), std::size_t{1});
    QCOMPARE(ok.seen()[0].text, ErrorText(EISDIR));
    QCOMPARE(ok.seen()[0].icon, QMessageBox::NoIcon);
    QCOMPARE(ok.seen()[0].title, QStringLiteral("hexloom"));
    QCOMPARE(form.Label1()->text(), U("エラーで終了"));
    QCOMPARE(form.Command1()->text(), U("コンバート"));
  }

 private:
  Form1& Open() {
    form_ = std::make_unique<Form1>();
    form_->show();
    if (!QTest::qWaitForWindowExposed(form_.get())) qWarning("window not exposed");
    if (!WaitForListing(*form_)) qWarning("the folder's listing did not show");
    return *form_;
  }

  std::unique_ptr<TempDir> dir_;
  std::unique_ptr<Form1> form_;
};

}  // namespace
}  // namespace hexloom

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // No session bus: the suite leaves the desktop it runs on alone (no
  // progress on its taskbar, no notifications), and the window works
  // without one.
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/hexloom-test-bus");
  QApplication app(argc, argv);
  hexloom::SetUpApplication(app);
  hexloom::Form1Test test;
  return QTest::qExec(&test, argc, argv);
}

#include "form1_test.moc"

// SPDX-License-Identifier: MIT
// window_convert: converts one file through the real window, as a user
// would: the file is selected in the file list and the convert button
// pressed; the overwrite question, if any, is answered Yes. For timing the
// window's cost against hexloom-convert. The platform comes from
// QT_QPA_PLATFORM as usual (offscreen, xcb ...).
//
//   window_convert SOURCE
//
// Exits 0 when the status line reads "終了", 1 otherwise.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "conversion/program_texts.h"
#include "tests/support/message_box_answerer.h"
#include "ui/application.h"
#include "ui/file_list.h"
#include "ui/form1.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: window_convert SOURCE\n");
    return 64;
  }
  hexloom::SetUpApplication(app);
  const QFileInfo source(QString::fromLocal8Bit(argv[1]));
  QDir::setCurrent(source.absolutePath());

  hexloom::Form1 form;
  form.show();
  const auto found = form.File1()->findItems(source.fileName(), Qt::MatchExactly);
  if (found.isEmpty()) {
    std::fprintf(stderr, "not in the file list: %s\n", argv[1]);
    return 1;
  }
  form.File1()->setCurrentItem(found.first());

  // Answers the overwrite question the moment it shows.
  const auto answerer = hexloom::testing::MessageBoxAnswerer::Always(QMessageBox::Yes);

  // A timer object rather than QTimer::singleShot with a functor, which the
  // static analyzer takes for a leak.
  QTimer start;
  start.setSingleShot(true);
  QObject::connect(&start, &QTimer::timeout, &form, [&form] {
    form.Command1()->click();
    QApplication::exit(
        form.Label1()->text() == QString::fromUtf8(hexloom::texts::kFinishedStatus) ? 0 : 1);
  });
  start.start(0);
  return QApplication::exec();
}

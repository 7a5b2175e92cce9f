// SPDX-License-Identifier: MIT
#include "ui/application.h"

#include <unistd.h>

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QPixmap>
#include <QSocketNotifier>
#include <QTranslator>
#include <QWidget>

#include "conversion/program_texts.h"
#include "conversion/stop_request.h"
#include "ui/version.h"
#include "ui/window_font.h"

namespace hexloom {
namespace {

// The icon images are XPM, which is C.
#include "ui/icons/hexloom-16.xpm"
#include "ui/icons/hexloom-32-mono.xpm"
#include "ui/icons/hexloom-32.xpm"

}  // namespace

QIcon AppIcon() {
  QIcon icon;
  icon.addPixmap(QPixmap(hexloom_32_mono_xpm));
  icon.addPixmap(QPixmap(hexloom_32_xpm));
  icon.addPixmap(QPixmap(hexloom_16_xpm));
  return icon;
}

void SetUpApplication(QApplication& app) {
  QApplication::setApplicationName(QString::fromUtf8(texts::kApplicationTitle));
  QApplication::setApplicationVersion(QStringLiteral(HEXLOOM_VERSION));
  // The desktop entry the window belongs to, for the taskbar to find its
  // entry (and the progress shown on it) by the window.
  QGuiApplication::setDesktopFileName(QStringLiteral(HEXLOOM_APP_ID));

  // The window's font is not on Linux; these are drawn to its metrics.
  QFont::insertSubstitutions(WindowFontFamily(),
                             {QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP")});
  // Message boxes do not inherit the window's font.
  QApplication::setFont(WindowFont(kWindowFontPoints));

  // Standard buttons read はい/いいえ whatever the user's locale.
  auto* translator = new QTranslator(&app);
  if (translator->load(QStringLiteral("qtbase_ja"),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QApplication::installTranslator(translator);
  }
  QApplication::setWindowIcon(AppIcon());
}

void CloseOnStopRequest(QWidget& window) {
  const int wake = InstallStopRequestHandlers();
  if (wake < 0) return;
  auto* notifier = new QSocketNotifier(wake, QSocketNotifier::Read, &window);
  QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window, wake] {
    char bytes[64];
    while (::read(wake, bytes, sizeof bytes) > 0) {
    }
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && modal != &window) modal->close();
    window.close();
  });
}

}  // namespace hexloom

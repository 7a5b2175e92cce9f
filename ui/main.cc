// SPDX-License-Identifier: MIT
// Hexloom: opens the window, on the files or the folder its arguments name
// as a drop of them would; closing it ends the program.
#include <unistd.h>

#include <QApplication>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "conversion/worker.h"
#include "ui/application.h"
#include "ui/form1.h"
#include "ui/session_bus.h"
#include "ui/utf8_locale.h"

int main(int argc, char** argv) {
  // A file size limit makes a write fail with an error report instead of
  // killing the program.
  std::signal(SIGXFSZ, SIG_IGN);
  hexloom::UseUtf8CharacterSet();
  hexloom::SessionBusCheck bus_check;
  QApplication app(argc, argv);
  hexloom::SetUpApplication(app);
  // Before any window: Qt's screen reader bridge connects to the bus as the
  // first one is made.
  bus_check.HoldBackIfSilent();
  hexloom::Form1 form;
  hexloom::CloseOnStopRequest(form);
  form.show();
  // A file manager's "Open With" gives the files' paths: what Qt left of
  // the arguments, by their own bytes.
  if (argc > 1) {
    char* here = ::getcwd(nullptr, 0);
    const std::string base = here != nullptr ? here : "";
    std::free(here);
    form.OpenPaths(std::vector<std::string>(argv + 1, argv + argc), base);
  }
  const int code = QApplication::exec();
  // A conversion aborted by the close may leave its worker finishing on its
  // own; it may still use what static destructors would take away.
  if (hexloom::RunningWorkerThreads() > 0) {
    std::fflush(nullptr);
    std::_Exit(code);
  }
  return code;
}

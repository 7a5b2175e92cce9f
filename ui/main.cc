// Hexloom: opens the window; closing it ends the program.
#include <QApplication>
#include <csignal>

#include "ui/application.h"
#include "ui/form1.h"
#include "ui/utf8_locale.h"

int main(int argc, char** argv) {
  // A file size limit makes a write fail with an error report instead of
  // killing the program.
  std::signal(SIGXFSZ, SIG_IGN);
  hexloom::UseUtf8CharacterSet();
  QApplication app(argc, argv);
  hexloom::SetUpApplication(app);
  hexloom::Form1 form;
  hexloom::CloseOnStopRequest(form);
  form.show();
  return QApplication::exec();
}

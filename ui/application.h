// SPDX-License-Identifier: MIT
// Application-wide set-up shared by the program and its tests: names, the
// window font and its substitutes, Qt's Japanese translations and the icon.
#ifndef HEXLOOM_UI_APPLICATION_H_
#define HEXLOOM_UI_APPLICATION_H_

class QApplication;
class QIcon;
class QWidget;

namespace hexloom {

void SetUpApplication(QApplication& app);

// Makes SIGTERM, SIGINT and SIGHUP close `window` as its close button does:
// a question waiting for an answer is answered No, and a running conversion
// is aborted and cleans up before the window closes.
void CloseOnStopRequest(QWidget& window);

// The program's icon in its three images.
QIcon AppIcon();

}  // namespace hexloom

#endif  // HEXLOOM_UI_APPLICATION_H_

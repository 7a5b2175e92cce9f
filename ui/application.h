// Application-wide set-up shared by the program and its tests: names, the
// window font and its substitutes, Qt's Japanese translations and the icon.
#ifndef HEXLOOM_UI_APPLICATION_H_
#define HEXLOOM_UI_APPLICATION_H_

class QApplication;
class QIcon;

namespace hexloom {

void SetUpApplication(QApplication& app);

// The program's icon in its three images.
QIcon AppIcon();

}  // namespace hexloom

#endif  // HEXLOOM_UI_APPLICATION_H_

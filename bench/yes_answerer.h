// YesAnswerer: presses Yes in every message box the moment it shows, for the
// benchmark tools that convert through the real window. Install it on the
// application with installEventFilter; it costs nothing between boxes.
#ifndef HEXLOOM_BENCH_YES_ANSWERER_H_
#define HEXLOOM_BENCH_YES_ANSWERER_H_

#include <QAbstractButton>
#include <QEvent>
#include <QMessageBox>
#include <QObject>
#include <QTimer>

namespace hexloom {

class YesAnswerer : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* box = qobject_cast<QMessageBox*>(watched);
    if (box != nullptr && event->type() == QEvent::Show) {
      if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
        QTimer::singleShot(0, yes, &QAbstractButton::click);
      }
    }
    return false;
  }
};

}  // namespace hexloom

#endif  // HEXLOOM_BENCH_YES_ANSWERER_H_

// SPDX-License-Identifier: MIT
// Announcer: tells screen readers a result once. A plain label's changes are
// spoken only while it has the focus, and the status line never does; a
// notification is spoken when it appears, wherever the focus is. The
// announcer is an invisible notification (no size, no focus, nothing drawn)
// that appears with each result.
#ifndef HEXLOOM_UI_ANNOUNCER_H_
#define HEXLOOM_UI_ANNOUNCER_H_

#include <QString>
#include <QWidget>

namespace hexloom {

class Announcer : public QWidget {
  Q_OBJECT

 public:
  explicit Announcer(QWidget* parent);

  // Says `text` once: the notification appears with it as its name.
  void Announce(const QString& text);
  // Takes the notification back, so that the next result appears anew.
  void Withdraw();
};

}  // namespace hexloom

#endif  // HEXLOOM_UI_ANNOUNCER_H_

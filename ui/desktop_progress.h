// SPDX-License-Identifier: MIT
// DesktopProgress: shows a conversion where the desktop shows a program's
// work outside its window. Its progress goes to the program's taskbar or
// dock entry (the launcher entry API, com.canonical.Unity.LauncherEntry,
// which Plasma's task manager and the docks read), and its end, when the
// user is elsewhere, to a desktop notification
// (org.freedesktop.Notifications) that brings the window forward when
// clicked. All of it goes over the session bus without waiting for an
// answer: without a bus, or with nobody listening, nothing happens. The bus
// is connected to off the window's thread; until it answers, nothing is
// shown.
#ifndef HEXLOOM_UI_DESKTOP_PROGRESS_H_
#define HEXLOOM_UI_DESKTOP_PROGRESS_H_

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <optional>

class QWidget;

namespace hexloom {

class DesktopProgress : public QObject {
  Q_OBJECT

 public:
  // `window` is the one a click on a notification brings forward.
  explicit DesktopProgress(QWidget* window);

  // Shows `fraction` (0 to 1) of the work done on the taskbar entry; at
  // most a few times a second, however often it is called.
  void ShowProgress(double fraction);
  // Takes the progress off the taskbar entry, if it is on.
  void HideProgress();
  // A notification of `summary` and `body` (plain text), in place of the
  // one this window showed before.
  void Notify(const QString& summary, const QString& body);

 private slots:
  void OnActionInvoked(uint id, const QString& action);
  void OnActivationToken(uint id, const QString& token);
  void OnNotificationClosed(uint id, uint reason);

 private:
  // Connects on a thread of its own, when the bus answers.
  void ConnectToBus();
  void SendUpdate(const QVariantMap& properties);
  void SendNotification(const QString& summary, const QString& body);
  void ListenToNotifications();

  QWidget* window_;
  QDBusConnection bus_;        // not connected until the bus has answered
  QElapsedTimer last_update_;  // when the taskbar entry was last told
  double shown_ = -1;          // the progress it shows; negative: none
  uint notification_ = 0;      // the notification showing; 0: none
  bool listening_ = false;
  std::optional<bool> body_markup_;  // the server reads markup; unknown until asked
};

}  // namespace hexloom

#endif  // HEXLOOM_UI_DESKTOP_PROGRESS_H_

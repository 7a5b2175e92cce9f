// SPDX-License-Identifier: MIT
#include "ui/desktop_progress.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "ui/background_task.h"
#include "ui/bring_forward.h"
#include "ui/session_bus.h"
#include "ui/window_texts.h"

namespace hexloom {
namespace {

// The desktop entry the taskbar and the notification server know the
// program by (its file name, less ".desktop").
constexpr QLatin1String kAppId(HEXLOOM_APP_ID);

constexpr QLatin1String kLauncherEntry("com.canonical.Unity.LauncherEntry");
constexpr QLatin1String kNotifications("org.freedesktop.Notifications");
constexpr QLatin1String kNotificationsPath("/org/freedesktop/Notifications");
constexpr QLatin1String kDefaultAction("default");

// A taskbar redraws its entry for every update; a few a second look smooth
// on a bar a few dozen pixels long.
constexpr qint64 kUpdateIntervalMs = 100;

// How often a session bus that did not answer as the program started is
// looked for again.
constexpr std::chrono::seconds kBusRetry(5);
constexpr std::chrono::milliseconds kBusLimit(1000);

}  // namespace

DesktopProgress::DesktopProgress(QWidget* window)
    : QObject(window), window_(window), bus_(QString()) {
  ConnectToBus();
}

void DesktopProgress::ConnectToBus() {
  // Qt connects with no time limit, and any look-up of a connection waits
  // while one is being made: the window's thread asks for none, and takes
  // the connection once it is there.
  auto connected = std::make_shared<std::optional<QDBusConnection>>();
  const std::string& held_back = HeldBackSessionBus();
  RunInBackground(
      this,
      [connected, held_back] {
        if (held_back.empty()) {
          *connected = QDBusConnection::sessionBus();
          return;
        }
        while (!BusAnswers(held_back, kBusLimit).value_or(true)) {
          std::this_thread::sleep_for(kBusRetry);
        }
        *connected = QDBusConnection::connectToBus(QString::fromStdString(held_back),
                                                   QStringLiteral("hexloom-session"));
      },
      [this, connected] {
        if (connected->has_value()) bus_ = **connected;
      });
}

void DesktopProgress::ShowProgress(double fraction) {
  if (!bus_.isConnected() || fraction == shown_) return;
  if (shown_ >= 0 && last_update_.elapsed() < kUpdateIntervalMs) return;
  shown_ = fraction;
  last_update_.start();
  SendUpdate({{QStringLiteral("progress"), fraction}, {QStringLiteral("progress-visible"), true}});
}

void DesktopProgress::HideProgress() {
  if (shown_ < 0) return;
  shown_ = -1;
  SendUpdate({{QStringLiteral("progress-visible"), false}});
}

void DesktopProgress::SendUpdate(const QVariantMap& properties) {
  // Listeners take the signal from any object; the path only has to be one
  // of the program's own.
  QDBusMessage update = QDBusMessage::createSignal(
      QLatin1Char('/') + QString(kAppId).replace(QLatin1Char('.'), QLatin1Char('/')),
      kLauncherEntry, QStringLiteral("Update"));
  update << QStringLiteral("application://%1.desktop").arg(kAppId) << properties;
  bus_.send(update);
}

void DesktopProgress::Notify(const QString& summary, const QString& body) {
  if (!bus_.isConnected()) return;
  ListenToNotifications();
  if (body_markup_.has_value()) {
    SendNotification(summary, body);
    return;
  }
  // Asked once, without waiting: whether the server reads markup in a body
  // decides how its text is written.
  const QDBusMessage ask = QDBusMessage::createMethodCall(
      kNotifications, kNotificationsPath, kNotifications, QStringLiteral("GetCapabilities"));
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(ask), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, summary, body](QDBusPendingCallWatcher* finished) {
            const QDBusPendingReply<QStringList> reply = *finished;
            body_markup_ =
                !reply.isError() && reply.value().contains(QStringLiteral("body-markup"));
            SendNotification(summary, body);
            finished->deleteLater();
          });
}

void DesktopProgress::SendNotification(const QString& summary, const QString& body) {
  QDBusMessage call = QDBusMessage::createMethodCall(kNotifications, kNotificationsPath,
                                                     kNotifications, QStringLiteral("Notify"));
  call << QString::fromUtf8(texts::kWindowTitle) << notification_ << QString(kAppId) << summary
       << (*body_markup_ ? body.toHtmlEscaped() : body)
       << QStringList{QString(kDefaultAction), QString::fromUtf8(texts::kShowWindowAction)}
       << QVariantMap{{QStringLiteral("desktop-entry"), QString(kAppId)}}
       << -1;  // the server's own timeout
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this](QDBusPendingCallWatcher* finished) {
            const QDBusPendingReply<uint> reply = *finished;
            if (!reply.isError()) notification_ = reply.value();
            finished->deleteLater();
          });
}

void DesktopProgress::ListenToNotifications() {
  if (listening_) return;
  listening_ = true;
  // From any sender: naming the server would make Qt ask the bus for its
  // owner and wait for the answer. The id tells the program's own.
  bus_.connect(QString(), kNotificationsPath, kNotifications, QStringLiteral("ActionInvoked"), this,
               SLOT(OnActionInvoked(uint, QString)));
  bus_.connect(QString(), kNotificationsPath, kNotifications, QStringLiteral("ActivationToken"),
               this, SLOT(OnActivationToken(uint, QString)));
  bus_.connect(QString(), kNotificationsPath, kNotifications, QStringLiteral("NotificationClosed"),
               this, SLOT(OnNotificationClosed(uint, uint)));
}

void DesktopProgress::OnActivationToken(uint id, const QString& token) {
  // Comes before the action: on Wayland the window may take the focus only
  // with it, and Qt takes it from here when the window asks to.
  if (id != 0 && id == notification_) qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
}

void DesktopProgress::OnActionInvoked(uint id, const QString& action) {
  if (id == 0 || id != notification_ || action != kDefaultAction) return;
  BringForward(*window_);
}

void DesktopProgress::OnNotificationClosed(uint id, uint /*reason*/) {
  if (id == notification_) notification_ = 0;
}

}  // namespace hexloom

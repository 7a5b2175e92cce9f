// SPDX-License-Identifier: MIT
#include "ui/announcer.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace hexloom {
namespace {

// Qt gives a plain widget no role of its own; the announcer is a
// notification.
QAccessibleInterface* AnnouncerAccessible(const QString& class_name, QObject* object) {
  auto* widget = qobject_cast<QWidget*>(object);
  if (widget == nullptr || class_name != QLatin1String(Announcer::staticMetaObject.className())) {
    return nullptr;
  }
  return new QAccessibleWidget(widget, QAccessible::Notification);
}

}  // namespace

Announcer::Announcer(QWidget* parent) : QWidget(parent) {
  static const bool installed = [] {
    QAccessible::installFactory(&AnnouncerAccessible);
    return true;
  }();
  static_cast<void>(installed);
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setGeometry(0, 0, 0, 0);
  hide();  // and stays hidden when its window shows
}

void Announcer::Announce(const QString& text) {
  // Appearing is what a screen reader speaks: one that is out already goes
  // first.
  hide();
  setAccessibleName(text);
  show();
}

void Announcer::Withdraw() { hide(); }

}  // namespace hexloom

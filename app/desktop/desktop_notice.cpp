#include "desktop_notice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace quillon {

bool ShowDesktopNotice(const DesktopNotice& notice) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  // Application name, no notice to replace, no icon, summary, body, no actions, no hints,
  // and the server's own display time.
  call << QStringLiteral("Quillon") << 0u << QString() << QString::fromStdString(notice.summary)
       << QString::fromStdString(notice.body) << QStringList() << QVariantMap() << -1;
  // Sent without waiting for the answer: nothing depends on it, and a desktop without a
  // notification service must not hold up the host.
  return bus.send(call);
}

}  // namespace quillon

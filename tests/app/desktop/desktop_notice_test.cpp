// Notices reaching the desktop's notification service, with this process standing in for it
// on a private session bus (dbus-run-session); and what a start without a bus is told.
#include "desktop_notice.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <gtest/gtest.h>

#include "test_support.h"

namespace quillon {

class FakeNotificationService : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  QList<QVariantList> calls;
 public slots:
  uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout) {
    calls << QVariantList{appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout};
    return static_cast<uint>(calls.size());
  }
};

namespace {

TEST(DesktopNoticeBus, ReachesTheNotificationService) {
  if (!QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "no session bus";
  // A connection of its own, so that the call crosses the bus as another program's would.
  QDBusConnection service = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "notification service");
  FakeNotificationService notifications;
  ASSERT_TRUE(service.registerObject("/org/freedesktop/Notifications", &notifications, QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(service.registerService("org.freedesktop.Notifications"));

  EXPECT_TRUE(ShowDesktopNotice({"Summary · ✗ ü", "Body: ~/ä b.log"}));
  EXPECT_TRUE(RunUntil([&] { return !notifications.calls.isEmpty(); }, 30s));
  const QVariantList expected{"Quillon", 0u, "", "Summary · ✗ ü", "Body: ~/ä b.log", QStringList(), QVariantMap(), -1};
  EXPECT_EQ(notifications.calls, QList<QVariantList>{expected});

  service.unregisterService("org.freedesktop.Notifications");
  QDBusConnection::disconnectFromBus("notification service");
}

TEST(DesktopNoticeNoBus, SaysItCouldNotBeShown) {
  if (QDBusConnection::sessionBus().isConnected()) GTEST_SKIP() << "a session bus is there";
  EXPECT_FALSE(ShowDesktopNotice({"summary", "body"}));
}

}  // namespace
}  // namespace quillon

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

#include "desktop_notice_test.moc"

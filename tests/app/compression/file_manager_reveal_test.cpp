// Revealing outputs over a private session bus, with this process standing in for
// the file manager. Runs under dbus-run-session; skipped without a bus.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDesktopServices>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include "fake_worker.h"
#include "file_manager_reveal.h"

namespace quillon {

class FakeFileManager : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
 public:
  QList<QStringList> shown;
  QStringList startupIds;
 public slots:
  void ShowItems(const QStringList& uris, const QString& startupId) {
    shown << uris;
    startupIds << startupId;
  }
};

class FolderCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
  Q_INVOKABLE void open(const QUrl& url) { urls << url; }
};

namespace {

TEST(FileManagerBus, ShowsEveryOutputSelectedElseOpensTheFolder) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) GTEST_SKIP() << "no session bus";
  FolderCatcher folders;
  QDesktopServices::setUrlHandler("file", &folders, "open");

  // No file manager on the bus: the call fails and the folder opens instead.
  RevealInFileManager({"/tmp/out dir/a.mp4"});
  EXPECT_TRUE(testing::WaitUntil([&] { return !folders.urls.isEmpty(); }));
  EXPECT_EQ(folders.urls, QList<QUrl>{QUrl::fromLocalFile("/tmp/out dir")});

  FakeFileManager fileManager;
  ASSERT_TRUE(bus.registerObject("/org/freedesktop/FileManager1", &fileManager, QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(bus.registerService("org.freedesktop.FileManager1"));
  RevealInFileManager({"/tmp/out dir/a.mp4", "/tmp/b#1.mp4", "/tmp/caf\xE9.mp4"});
  EXPECT_TRUE(testing::WaitUntil([&] { return !fileManager.shown.isEmpty(); }));
  // A name that is not UTF-8 keeps its bytes.
  const QStringList expected{"file:///tmp/out%20dir/a.mp4", "file:///tmp/b%231.mp4", "file:///tmp/caf%E9.mp4"};
  EXPECT_EQ(fileManager.shown, QList<QStringList>{expected});
  EXPECT_EQ(fileManager.startupIds, QStringList{""});
  testing::WaitUntil([] { return false; }, 100);  // a late fallback would show up here
  EXPECT_EQ(folders.urls.size(), 1);
  QDesktopServices::unsetUrlHandler("file");
  bus.unregisterService("org.freedesktop.FileManager1");
  bus.unregisterObject("/org/freedesktop/FileManager1");
}

}  // namespace
}  // namespace quillon

#include "file_manager_reveal_test.moc"

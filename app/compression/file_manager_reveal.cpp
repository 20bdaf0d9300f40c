#include "file_manager_reveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QStringList>
#include <QUrl>

#include "action_url.h"

namespace quillon {
namespace {

// A file URL made from the path's bytes: decoding them into text would replace the bytes of a
// name that is not UTF-8 and point at a file that does not exist.
QUrl FileUrl(const std::string& path) {
  return QUrl::fromEncoded(QByteArray::fromStdString("file://" + PercentEncode(path)), QUrl::StrictMode);
}

void OpenFolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  QDesktopServices::openUrl(FileUrl(slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash)));
}

}  // namespace

void RevealInFileManager(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  const std::string first = paths.front();
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    OpenFolderOf(first);
    return;
  }
  QStringList uris;
  for (const std::string& path : paths) uris << FileUrl(path).toString(QUrl::FullyEncoded);
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  call << uris << QString();
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [first](QDBusPendingCallWatcher* finished) {
    if (finished->isError()) OpenFolderOf(first);
    finished->deleteLater();
  });
}

}  // namespace quillon

/*
 * Settles which start becomes the running host and carries URLs from later starts to it.
 * ClaimInstance alternates between trying the file lock and HandOverURLs, which connects, checks
 * the peer, sends one encoded message and waits for a one-byte answer. On the other side
 * InstanceServer feeds each connection's bytes to a decoder of its own, answers with that byte and
 * then emits the URLs. Both sides derive the socket path from the same folder, and the lock must
 * be won before listen is called.
 */
#include "single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QLocalSocket>
#include <QStandardPaths>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "url_list_message.h"

namespace quillon {

namespace {

using Clock = std::chrono::steady_clock;

// Waits for one byte until a fixed point in time. The time left is worked out afresh on each pass,
// so a signal that interrupts poll or recv does not lengthen the wait. A timeout, an error, a
// closed connection and an unknown byte all give kNone.
HandOverAnswer AwaitAnswer(int fd, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Also keeps a negative timeout from poll, which would take it as a wait without end.
    if (left <= 0) return HandOverAnswer::kNone;
    pollfd entry{fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return HandOverAnswer::kNone;
    char answer = 0;
    const ssize_t got = ::recv(fd, &answer, 1, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got != 1) return HandOverAnswer::kNone;
    if (answer == kURLListAcknowledgement) return HandOverAnswer::kTaken;
    return answer == kURLListTokenRefusal ? HandOverAnswer::kRefused : HandOverAnswer::kNone;
  }
}

}  // namespace

std::optional<std::filesystem::path> InstanceDir() {
  std::filesystem::path base;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    base = runtime;
  } else {
    base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).toStdString();
  }
  if (base.empty()) return std::nullopt;
  // On Linux sun_path holds 108 bytes, closing null included. "/quillon/instance.sock" adds 22, so
  // a runtime directory of up to 85 bytes fits.
  const auto dir = base / "quillon";
  // A socket path must fit the address structure; too deep a folder means no hand-over.
  if (InstanceSocketPath(dir).native().size() >= sizeof(sockaddr_un::sun_path)) return std::nullopt;
  // An existing folder is the normal case after the first run; whether it is acceptable is judged
  // below.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
  struct stat info {};
  // lstat looks at a symbolic link itself, so a link fails the folder test wherever it leads. The
  // mask refuses group or other access: 0750 & 077 leaves 050.
  if (::lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() ||
      (info.st_mode & 077) != 0) {
    return std::nullopt;
  }
  return dir;
}

std::filesystem::path InstanceSocketPath(const std::filesystem::path& instanceDir) {
  return instanceDir / "instance.sock";
}

// The user id comes from the kernel's record of the connection, not from anything the peer sends.
// A failed query counts as another user.
bool PeerIsSameUser(int socketFd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  return ::getsockopt(socketFd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && length == sizeof peer &&
         peer.uid == ::geteuid();
}

HandOverAnswer HandOverURLs(const std::filesystem::path& socketPath, const std::vector<std::string>& urls,
                            const ActivationToken& activation, std::chrono::milliseconds patience) {
  // Set before connecting, so the time spent connecting and writing is taken off the wait for the
  // answer.
  const auto deadline = Clock::now() + patience;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& path = socketPath.native();
  if (path.size() >= sizeof address.sun_path) return HandOverAnswer::kNone;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

  const UniqueFd socketFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socketFd.valid()) return HandOverAnswer::kNone;
  if (::connect(socketFd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return HandOverAnswer::kNone;
  }
  // Checked before the first byte is written, so that neither the URLs nor the token reach another
  // user's process.
  if (!PeerIsSameUser(socketFd.get())) return HandOverAnswer::kNone;
  // A primary that dies mid-message fails the hand-over; WriteAll keeps SIGPIPE away.
  if (!WriteAll(socketFd.get(), EncodeURLList(urls, activation))) return HandOverAnswer::kNone;
  ::shutdown(socketFd.get(), SHUT_WR);
  // Only the writing side has been shut down; the answer still arrives on the same socket.
  return AwaitAnswer(socketFd.get(), deadline);
}

InstanceClaim ClaimInstance(const std::filesystem::path& instanceDir, const std::vector<std::string>& urls,
                            const ActivationToken& activation, std::chrono::milliseconds patience) {
  const auto lockPath = instanceDir / "instance.lock";
  // The lock belongs to the open file, not to the process. Without O_CLOEXEC a program started by
  // the host would inherit it and could keep the lock held after the host has ended.
  UniqueFd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock.valid()) return {};
  const auto socketPath = InstanceSocketPath(instanceDir);
  const auto deadline = Clock::now() + patience;
  for (;;) {
    // Tried before the time is checked, so even a patience of zero gets one attempt at the lock.
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) return {InstanceClaim::Outcome::Primary, std::move(lock)};
    // A primary that is starting has the lock but no socket yet; one that is quitting
    // has closed its socket but still holds the lock. Both settle within moments.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    switch (HandOverURLs(socketPath, urls, activation, left)) {
      case HandOverAnswer::kTaken:
        return {InstanceClaim::Outcome::HandedOver, UniqueFd()};
      // Final at once: another attempt would only offer the same token again.
      case HandOverAnswer::kRefused:
        return {InstanceClaim::Outcome::Refused, UniqueFd()};
      case HandOverAnswer::kNone:
        break;
    }
    // With no socket yet, connecting fails immediately; the pause keeps the loop from spinning.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {};
}

InstanceServer::InstanceServer(QObject* parent) : QObject(parent) {
  connect(&server_, &QLocalServer::newConnection, this, &InstanceServer::acceptConnections);
}

// A socket file left behind would make listening fail with the address in use, hence the removal
// first. The access option must be set before listen, which creates the socket.
bool InstanceServer::listen(const std::filesystem::path& socketPath) {
  const QString name = QString::fromStdString(socketPath.native());
  QLocalServer::removeServer(name);
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  return server_.listen(name);
}

void InstanceServer::close() {
  // Connections accepted earlier outlive the server's close. Their handlers test this flag and
  // drop the message instead of acknowledging it.
  closed_ = true;
  server_.close();
}

void InstanceServer::acceptConnections() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    if (closed_ || !PeerIsSameUser(static_cast<int>(socket->socketDescriptor()))) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    // Shared with the handler below, so a message arriving in pieces keeps its progress between
    // calls.
    auto decoder = std::make_shared<URLListDecoder>();
    connect(socket, &QLocalSocket::readyRead, this, [this, socket, decoder] {
      const QByteArray bytes = socket->readAll();
      const auto state = decoder->Feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
      if (state == URLListDecoder::State::NeedMore) return;
      if (state == URLListDecoder::State::Invalid || closed_) {
        // Closes without an answer, which the sender reads as kNone.
        socket->abort();
        return;
      }
      // Must be settled before the acknowledgement, because a sender that reads it ends its claim
      // as handed over and does not try again.
      if (!takesToken(decoder->activation())) {
        socket->write(&kURLListTokenRefusal, 1);
        socket->flush();
        socket->disconnectFromServer();
        return;
      }
      socket->write(&kURLListAcknowledgement, 1);
      socket->flush();
      // The work below may run a modal dialog with its own event loop; the socket
      // must not be deleted under this handler meanwhile.
      QObject::disconnect(socket, nullptr, this, nullptr);
      QObject::disconnect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
      // Emitted right after the acknowledgement, before any other event, so that an
      // idle quit cannot fall between taking the URLs over and starting their work.
      emit urlsReceived(decoder->urls(), decoder->activation());
      // The automatic deletion was disconnected above, so the socket is deleted here, and only
      // later because its own signal is still running.
      socket->disconnectFromServer();
      socket->deleteLater();
    });
  }
}

}  // namespace quillon

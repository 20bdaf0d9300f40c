#pragma once
// One running host per user. The first start holds an exclusive lock for its whole
// life and listens on a local socket in a private folder under the user's runtime
// directory; a later start hands its URLs over that socket and exits. The lock, not
// the socket file, decides who runs, so a socket left by a crashed instance is
// simply replaced and two simultaneous starts still give one instance.

#include <QLocalServer>
#include <QObject>
#include <QStringList>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "activation_token.h"
#include "unique_fd.h"

namespace quillon {

// <runtime dir>/quillon, created 0700 when missing. None when it cannot be made, is
// not a folder that only this user can reach, or is too deep for a socket path. The
// runtime dir is $XDG_RUNTIME_DIR, else Qt's private fallback.
std::optional<std::filesystem::path> InstanceDir();

std::filesystem::path InstanceSocketPath(const std::filesystem::path& instanceDir);

// True when the process at the other end of a connected local socket runs as this user.
bool PeerIsSameUser(int socketFd);

// Sends the URLs, with the activation token of this start, to the instance listening
// at socketPath and waits for its acknowledgement. False when nobody listens, the
// peer is another user, or the acknowledgement does not come within the patience.
bool HandOverURLs(const std::filesystem::path& socketPath, const std::vector<std::string>& urls,
                  const ActivationToken& activation, std::chrono::milliseconds patience);

struct InstanceClaim {
  enum class Outcome { Primary, HandedOver, Unavailable };
  Outcome outcome = Outcome::Unavailable;
  UniqueFd lock;  // held open by the primary for its whole life
};

// Becomes the primary, or hands the URLs to the primary, retrying while a primary
// is still starting up or shutting down. Unavailable after the patience runs out.
InstanceClaim ClaimInstance(const std::filesystem::path& instanceDir, const std::vector<std::string>& urls,
                            const ActivationToken& activation, std::chrono::milliseconds patience);

// The primary's end of the socket: accepts messages from the same user only and
// emits each message's URLs and activation token in the order they arrive.
class InstanceServer : public QObject {
  Q_OBJECT
 public:
  explicit InstanceServer(QObject* parent = nullptr);

  // Replaces any stale socket file; only call while holding the instance lock.
  bool listen(const std::filesystem::path& socketPath);

  // Stops accepting; messages still in flight are left unacknowledged, so their
  // senders retry with the next instance instead of losing their URLs.
  void close();

 signals:
  void urlsReceived(const QStringList& urls, const ActivationToken& activation);

 private:
  void acceptConnections();

  QLocalServer server_;
  bool closed_ = false;
};

}  // namespace quillon

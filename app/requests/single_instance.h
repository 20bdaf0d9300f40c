#pragma once
// One running host per user. The first start holds an exclusive lock for its whole
// life and listens on a local socket in a private folder under the user's runtime
// directory; a later start hands its URLs over that socket and exits. The lock, not
// the socket file, decides who runs, so a socket left by a crashed instance is
// simply replaced and two simultaneous starts still give one instance.

#include <QLocalServer>
#include <QObject>

#include <chrono>
#include <filesystem>
#include <functional>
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

// How the instance listening at a socket answered a hand-over.
enum class HandOverAnswer {
  kTaken,    // it has the URLs
  kRefused,  // it cannot spend the activation token that came with them
  kNone,     // nobody listens, the peer is another user, or no answer came in time
};

// Sends the URLs, with the activation token of this start, to the instance listening
// at socketPath and waits for its answer.
HandOverAnswer HandOverURLs(const std::filesystem::path& socketPath, const std::vector<std::string>& urls,
                            const ActivationToken& activation, std::chrono::milliseconds patience);

struct InstanceClaim {
  // Refused: the primary cannot spend this start's token, which this start can spend alone.
  enum class Outcome { Primary, HandedOver, Refused, Unavailable };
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

  // Whether this instance can spend a message's token; a message whose token it cannot
  // is refused whole, so that its sender runs on its own and spends the token there.
  std::function<bool(const ActivationToken&)> takesToken = [](const ActivationToken&) { return true; };

  // Replaces any stale socket file; only call while holding the instance lock.
  bool listen(const std::filesystem::path& socketPath);

  // Stops accepting; messages still in flight are left unacknowledged, so their
  // senders retry with the next instance instead of losing their URLs.
  void close();

 signals:
  void urlsReceived(const std::vector<std::string>& urls, const ActivationToken& activation);

 private:
  void acceptConnections();

  QLocalServer server_;
  bool closed_ = false;
};

}  // namespace quillon

#include "cancellation.h"

#include <cerrno>
#include <csignal>

namespace shrinkmill {

std::atomic<int> cancelled{0};
std::atomic<int> encoderPID{0};

void Stop(int) {
  // kill may set errno; the interrupted code may be about to read it (an EEXIST test, say).
  const int savedErrno = errno;
  cancelled.store(1);
  const int pid = encoderPID.load();
  if (pid >= 1) kill(pid, SIGTERM);
  errno = savedErrno;
}

void Abandon() {
  cancelled.store(1);
  // The child stays unreaped while `encoderPID` names it (see Run), so the id is still its own.
  const int pid = encoderPID.load();
  if (pid >= 1) kill(pid, SIGKILL);
}

bool InstallStopHandler() {
  struct sigaction action {};
  action.sa_handler = Stop;
  sigemptyset(&action.sa_mask);
  // Restart interrupted reads and waits; the code re-checks `cancelled` after each child anyway.
  action.sa_flags = SA_RESTART;
  if (sigaction(SIGTERM, &action, nullptr) != 0 || sigaction(SIGINT, &action, nullptr) != 0) return false;
  // A launcher may hand us these signals blocked; a cancel must still reach us (and one that is
  // already pending is delivered right here).
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  return sigprocmask(SIG_UNBLOCK, &stopSignals, nullptr) == 0;
}

}  // namespace shrinkmill

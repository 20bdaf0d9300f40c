#pragma once
// Process-wide cancellation state shared with the SIGTERM/SIGINT handler.

#include <atomic>

namespace shrinkmill {

// Lock-free atomics are safe to touch from a signal handler; every use reads them afresh.
extern std::atomic<int> cancelled;   // 1 once SIGTERM or SIGINT arrived; never reset
extern std::atomic<int> encoderPID;  // the running child, 0 when none
static_assert(std::atomic<int>::is_always_lock_free);

// The signal handler: sets `cancelled`, then forwards SIGTERM to the running child.
void Stop(int signalNumber);

// Ends the run as cancelled when nobody reads its events any more: sets `cancelled` and kills the
// running child, since nobody waits for what it would finish. Not for a signal handler's use.
void Abandon();

// Installs `Stop` for SIGTERM and SIGINT. Returns false when sigaction fails.
bool InstallStopHandler();

}  // namespace shrinkmill

#pragma once
// The statuses the programs exit with and read from their children: the BSD sysexits
// values where one fits, and the shell's convention for a process a signal ended.

namespace quillon {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;       // the request was taken in, but some of its work failed
inline constexpr int kExitUsage = 64;        // EX_USAGE: the command line is wrong
inline constexpr int kExitUnavailable = 69;  // EX_UNAVAILABLE: a program that is needed cannot be started
inline constexpr int kExitCancelled = 130;   // stopped on request (SIGTERM or SIGINT)
// The shell's, and env's, for a program that was found but could not be run, or not found.
inline constexpr int kExitCannotExecute = 126;
inline constexpr int kExitNotFound = 127;

// What a shell reports for a process that a signal ended.
constexpr int KilledBySignalStatus(int signalNumber) { return 128 + signalNumber; }

}  // namespace quillon

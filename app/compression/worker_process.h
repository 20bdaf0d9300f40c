#pragma once
// Starting the worker and talking to it: POSIX calls only.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace quillon {

struct WorkerLaunch {
  pid_t pid = -1;
  int stdoutFd = -1;  // read end of the worker's standard output; close-on-exec
  int pidFd = -1;     // signals reach this process even after its id is reused; -1 when unavailable
  std::string error;  // the system's description of a failed launch
  bool ok() const { return pid > 0; }
};

// Starts executable with the arguments (no shell), standard input from the null
// device, standard output on a new pipe, standard error on stderrFd (this
// process's own when -1).
WorkerLaunch LaunchWorker(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                          int stderrFd);

// Blocking read of the next bytes; 0 at end of file (or on a read error).
size_t ReadSome(int fd, char* buffer, size_t capacity);

// Waits for the process to exit and reaps it.
void WaitForExit(pid_t pid);

// Sends SIGTERM through the process descriptor, so a reaped and reused id is never
// hit; without one (kernels before 5.3), by id while the worker is not yet reaped.
void Terminate(int pidFd, pid_t pid, bool reaped);

void CloseFd(int fd);

// The null device opened for writing, close-on-exec.
int OpenNullDevice();

}  // namespace quillon

/*
 * Starts the worker with its output on a pipe, and wraps the calls that read from it, signal it
 * and reap it. LaunchWorker hands the caller a process id and two descriptors, which the caller
 * must close. ReadSome returning 0 marks the end of output, and WaitForExit then collects the
 * process.
 */
#include "worker_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace quillon {

WorkerLaunch LaunchWorker(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                          int stderrFd) {
  WorkerLaunch launch;
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    launch.error = std::strerror(errno);
    return launch;
  }
  std::vector<char*> argv;
  // argv points into program and copies, so both must stay alive and unchanged until the spawn
  // call returns.
  std::string program = executable.string();
  argv.push_back(program.data());
  std::vector<std::string> copies(arguments);
  for (std::string& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // dup2 leaves the copies without close-on-exec, so only these reach the worker.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  if (stderrFd >= 0) posix_spawn_file_actions_adddup2(&actions, stderrFd, STDERR_FILENO);
  // The worker must hear SIGTERM whatever this process blocks or ignores.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int number : {SIGTERM, SIGINT, SIGPIPE}) sigaddset(&defaults, number);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  // The error number is the return value here, not errno.
  const int error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // Closed whether or not the spawn worked: while this process held a write end, the reader would
  // not see end of file after the worker exits.
  close(pipeFds[1]);
  if (error != 0) {
    close(pipeFds[0]);
    launch.error = std::strerror(error);
    return launch;
  }
  launch.pid = pid;
  launch.stdoutFd = pipeFds[0];
  // Opened before anyone reaps the worker, so the id still belongs to it. A failure leaves -1 and
  // the launch still counts as successful.
  launch.pidFd = pidfd_open(pid, 0);
  return launch;
}

size_t ReadSome(int fd, char* buffer, size_t capacity) {
  for (;;) {
    const ssize_t n = read(fd, buffer, capacity);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return 0;
  }
}

void WaitForExit(pid_t pid) {
  int status = 0;
  // Retries when a signal interrupts the wait; any other error, such as a child already reaped,
  // ends it.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

void Terminate(int pidFd, pid_t pid, bool reaped) {
  if (pidFd >= 0) {
    pidfd_send_signal(pidFd, SIGTERM, nullptr, 0);
  } else if (pid > 0 && !reaped) {
    kill(pid, SIGTERM);
  }
}

void CloseFd(int fd) {
  if (fd >= 0) close(fd);
}

int OpenNullDevice() { return open("/dev/null", O_WRONLY | O_CLOEXEC); }

}  // namespace quillon

#include "child_process.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cancellation.h"

extern char** environ;

namespace shrinkmill {

bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    char32_t codePoint = 0;
    if ((byte & 0xE0) == 0xC0) length = 2, codePoint = byte & 0x1F;
    else if ((byte & 0xF0) == 0xE0) length = 3, codePoint = byte & 0x0F;
    else if ((byte & 0xF8) == 0xF0) length = 4, codePoint = byte & 0x07;
    else return false;
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      codePoint = (codePoint << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are not UTF-8.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (codePoint < kSmallest[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

void FeedLines(quillon::LineFramer& framer, std::string_view chunk, const LineHandler& handler) {
  framer.Append(chunk);
  while (const std::optional<std::string> line = framer.NextLine()) {
    if (IsValidUtf8(*line)) handler(*line);
  }
}

namespace {

// Owns the pieces of one launch so that every way out (an exception from a line handler
// included) closes the pipe and never leaves a child unreaped.
class ChildLaunch {
 public:
  ~ChildLaunch() {
    if (readEnd >= 0) close(readEnd);
    if (writeEnd >= 0) close(writeEnd);
    if (pid > 0) {
      kill(pid, SIGTERM);
      Reap();
    }
    if (actionsReady) posix_spawn_file_actions_destroy(&actions);
    if (attributesReady) posix_spawnattr_destroy(&attributes);
  }

  // Waits for the exit without reaping, clears `encoderPID`, then reaps: the id cannot be
  // reused by another process while `Stop` might still read it.
  int Reap() {
    siginfo_t info{};
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    encoderPID.store(0);
    int raw = 0;
    pid_t waited;
    while ((waited = waitpid(pid, &raw, 0)) < 0 && errno == EINTR) {
    }
    pid = 0;
    // With SIGCHLD ignored the kernel reaps the child itself and the wait fails with ECHILD;
    // the untouched status would read as a success.
    if (waited < 0) return kStatusWaitFailed;
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return WTERMSIG(raw);
    return raw;
  }

  int readEnd = -1;
  int writeEnd = -1;
  pid_t pid = 0;
  posix_spawn_file_actions_t actions{};
  posix_spawnattr_t attributes{};
  bool actionsReady = false;
  bool attributesReady = false;
};

void ReportLaunchFailure(const std::string& program, int error) {
  std::string message = program + ": " + std::strerror(error) + "\n";
  [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, message.data(), message.size());
}

}  // namespace

std::optional<std::string> Run(const std::string& program, const std::vector<std::string>& arguments, int& status,
                               const LineHandler& handler) {
  if (cancelled.load()) {
    status = kStatusCancelled;
    return std::nullopt;
  }

  ChildLaunch launch;
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    ReportLaunchFailure(program, errno);
    status = kStatusLaunchFailed;
    return std::nullopt;
  }
  launch.readEnd = ends[0];
  launch.writeEnd = ends[1];

  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  int error = posix_spawn_file_actions_init(&launch.actions);
  launch.actionsReady = error == 0;
  // dup2 clears close-on-exec on the child's descriptor 1 only; both pipe ends close on exec.
  if (!error) error = posix_spawn_file_actions_adddup2(&launch.actions, launch.writeEnd, STDOUT_FILENO);
  if (!error) error = posix_spawnattr_init(&launch.attributes);
  launch.attributesReady = launch.actionsReady && error == 0;
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);  // the worker ignores it; the tools expect the usual default
  if (!error) error = posix_spawnattr_setsigdefault(&launch.attributes, &defaults);
  sigset_t noneBlocked;
  sigemptyset(&noneBlocked);
  if (!error) error = posix_spawnattr_setsigmask(&launch.attributes, &noneBlocked);
  if (!error) error = posix_spawnattr_setflags(&launch.attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  if (!error) error = posix_spawn(&pid, program.c_str(), &launch.actions, &launch.attributes, argv.data(), environ);
  if (error) {
    ReportLaunchFailure(program, error);
    status = kStatusLaunchFailed;
    return std::nullopt;
  }
  launch.pid = pid;
  encoderPID.store(pid);
  // A signal that landed between the spawn and the store found no child to stop.
  if (cancelled.load()) kill(pid, SIGTERM);
  close(launch.writeEnd);
  launch.writeEnd = -1;

  std::string collected;
  quillon::LineFramer framer;
  char chunk[65536];
  for (;;) {
    const ssize_t count = read(launch.readEnd, chunk, sizeof chunk);
    if (count < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (count == 0) break;
    const std::string_view data(chunk, static_cast<std::size_t>(count));
    if (handler) FeedLines(framer, data, handler);
    else collected.append(data);
  }

  // Should a read fail, a child still writing must meet a closed pipe, not block our wait.
  close(launch.readEnd);
  launch.readEnd = -1;
  const int childStatus = launch.Reap();
  status = cancelled.load() ? kStatusCancelled : childStatus;
  return collected;
}

}  // namespace shrinkmill

#include "child_launcher.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "activation_token.h"

extern char** environ;

namespace quillon {
namespace {

// glibc 2.36 declares its pidfd wrappers without C linkage for C++; the system calls are plain.
int OpenPidFd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }  // close-on-exec
bool SendThroughPidFd(int pidFd, int number) {
  return syscall(SYS_pidfd_send_signal, pidFd, number, nullptr, 0) == 0;
}

// A posix_spawn file-actions or attributes object, destroyed only when its initialisation worked.
template <typename Object, int (*Init)(Object*), int (*Destroy)(Object*)>
class SpawnObject {
 public:
  SpawnObject() : error(Init(&object)) {}
  ~SpawnObject() {
    if (error == 0) Destroy(&object);
  }
  SpawnObject(const SpawnObject&) = delete;
  SpawnObject& operator=(const SpawnObject&) = delete;

  Object object{};
  int error;
};

using SpawnFileActions =
    SpawnObject<posix_spawn_file_actions_t, posix_spawn_file_actions_init, posix_spawn_file_actions_destroy>;
using SpawnAttributes = SpawnObject<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

// Our environment without a launch's token, which belongs to the launch it came with: a child
// that found one would take the focus in the name of a click that was never its own. The
// given "NAME=value" entries go in place of the same names' own.
std::vector<char*> ChildEnvironment(const std::vector<std::string>& setVariables) {
  std::vector<char*> entries;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view text = *entry;
    const std::string_view name = text.substr(0, text.find('='));
    bool replaced = name == kStartupIdVariable || name == kXdgActivationVariable;
    for (const std::string& set : setVariables) {
      replaced = replaced || (set.size() > name.size() && set.starts_with(name) && set[name.size()] == '=');
    }
    if (!replaced) entries.push_back(*entry);
  }
  for (const std::string& set : setVariables) entries.push_back(const_cast<char*>(set.c_str()));
  entries.push_back(nullptr);
  return entries;
}

ChildEnd EndOfWaitStatus(int raw) {
  if (WIFEXITED(raw)) return {ChildEnd::Kind::Exited, WEXITSTATUS(raw)};
  if (WIFSIGNALED(raw)) return {ChildEnd::Kind::Signalled, WTERMSIG(raw)};
  return {};
}

}  // namespace

std::string DescribeChildEnd(const ChildEnd& end) {
  switch (end.kind) {
    case ChildEnd::Kind::Exited:
      return "exited with status " + std::to_string(end.number);
    case ChildEnd::Kind::Signalled:
      return "killed by signal " + std::to_string(end.number) + " (" + strsignal(end.number) + ")";
    case ChildEnd::Kind::Unknown:
      break;
  }
  return "ended, but its status is unknown";
}

ChildProcess ChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                                 const ChildStreams& streams, const std::vector<int>& defaultSignals,
                                 const std::vector<std::string>& setVariables) {
  ChildProcess child;
  UniqueFd readEnd;
  UniqueFd writeEnd;
  if (streams.outputPipe) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
      child.error_ = errno;
      return child;
    }
    readEnd.reset(ends[0]);
    writeEnd.reset(ends[1]);
  }
  const int output = streams.outputPipe ? writeEnd.get() : streams.output;

  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  SpawnFileActions files;
  int error = files.error;
  if (!error && streams.nullInput) {
    error = posix_spawn_file_actions_addopen(&files.object, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  // dup2 clears close-on-exec on the child's copy only; every other descriptor of ours closes on exec.
  if (!error && output >= 0) error = posix_spawn_file_actions_adddup2(&files.object, output, STDOUT_FILENO);
  if (!error && streams.error >= 0) error = posix_spawn_file_actions_adddup2(&files.object, streams.error, STDERR_FILENO);

  SpawnAttributes attributes;
  if (!error) error = attributes.error;
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int number : defaultSignals) sigaddset(&defaults, number);
  sigset_t noneBlocked;
  sigemptyset(&noneBlocked);
  if (!error) error = posix_spawnattr_setsigdefault(&attributes.object, &defaults);
  if (!error) error = posix_spawnattr_setsigmask(&attributes.object, &noneBlocked);
  if (!error) {
    error = posix_spawnattr_setflags(&attributes.object, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
  std::vector<char*> environment = ChildEnvironment(setVariables);
  pid_t pid = 0;
  if (!error) {
    error = posix_spawn(&pid, program.c_str(), &files.object, &attributes.object, argv.data(), environment.data());
  }
  if (error) {
    child.error_ = error;
    return child;
  }
  child.pid_ = pid;
  child.pidFd_.reset(OpenPidFd(pid));
  child.output_ = std::move(readEnd);
  return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, 0)),
      error_(other.error_),
      pidFd_(std::move(other.pidFd_)),
      output_(std::move(other.output_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    Release();
    pid_ = std::exchange(other.pid_, 0);
    error_ = other.error_;
    pidFd_ = std::move(other.pidFd_);
    output_ = std::move(other.output_);
  }
  return *this;
}

ChildProcess::~ChildProcess() { Release(); }

void ChildProcess::Release() {
  // A child still writing must meet a closed pipe rather than block our wait.
  output_.reset();
  if (pid_ > 0) {
    Signal(SIGTERM);
    Reap();
  }
}

bool ChildProcess::Signal(int number) {
  if (pidFd_.valid()) return SendThroughPidFd(pidFd_.get(), number);
  // Without a process descriptor the id is ours until the reaping.
  return pid_ > 0 && kill(pid_, number) == 0;
}

void ChildProcess::WaitForExit() {
  if (pid_ <= 0) return;
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
}

ChildEnd ChildProcess::Reap() { return ReapWith(0).value_or(ChildEnd{}); }

std::optional<ChildEnd> ChildProcess::TryReap() { return ReapWith(WNOHANG); }

std::optional<ChildEnd> ChildProcess::ReapWith(int options) {
  if (pid_ <= 0) return ChildEnd{};
  int raw = 0;
  pid_t waited;
  while ((waited = waitpid(pid_, &raw, options)) < 0 && errno == EINTR) {
  }
  if (waited == 0) return std::nullopt;  // still running
  pid_ = 0;
  pidFd_.reset();
  // A failed wait (ECHILD) leaves `raw` untouched; it must not read as a success.
  return waited < 0 ? ChildEnd{} : EndOfWaitStatus(raw);
}

}  // namespace quillon

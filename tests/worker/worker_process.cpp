/*
 * Starts child programs with posix_spawn, drains their output through a pipe and turns wait
 * statuses into plain exit codes. RunProgram does the whole cycle itself: it builds the child's
 * environment and arguments, passes events on while the child runs, reaps it, then parses the full
 * output again for the final result. SpawnWithOutput and ReadToEndAndWait split that cycle for
 * callers who manage the pipe themselves. In both routes the read must reach end of file before
 * waitpid, because a child blocked on a full pipe would never exit.
 */
#include "worker_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "exit_statuses.h"

extern char** environ;

namespace shrinkmill::testing {

using nlohmann::json;

// `out` and `err` stay open here and remain the caller's. A caller reading from a pipe must close
// its own write end first, or the read never ends.
pid_t SpawnWithOutput(const std::string& program, const std::vector<std::string>& arguments, int out, int err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  if (err != -1) posix_spawn_file_actions_adddup2(&actions, err, STDERR_FILENO);
  std::vector<std::string> argvText{program};
  argvText.insert(argvText.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // These pointers refer into `argvText`, which must not grow or change until the spawn returns.
  for (std::string& argument : argvText) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? pid : -1;
}

// A status that is neither an exit nor a death by signal gives -1.
int ExitCode(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return quillon::KilledBySignalStatus(WTERMSIG(waitStatus));
  return -1;
}

// Output is appended, so earlier contents of `text` are kept.
int ReadToEndAndWait(int descriptor, pid_t pid, std::string& text) {
  char chunk[4096];
  for (;;) {
    const ssize_t count = read(descriptor, chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    text.append(chunk, static_cast<std::size_t>(count));
  }
  close(descriptor);
  int waitStatus = 0;
  while (waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
  }
  return ExitCode(waitStatus);
}

// Lines that fail to parse are still stored, as discarded values, so `events` keeps one entry per
// complete line. An unfinished last line is not stored but makes the result false: "{}\n{" gives
// one event and false.
bool ParseEvents(const std::string& text, std::vector<json>& events) {
  bool ok = text.empty() || text.back() == '\n';
  std::size_t start = 0;
  for (std::size_t feed; (feed = text.find('\n', start)) != std::string::npos; start = feed + 1) {
    json event = json::parse(text.substr(start, feed - start), nullptr, false);
    ok = ok && event.is_object();
    events.push_back(std::move(event));
  }
  return ok;
}

ProgramRun RunProgram(const ProgramStart& start) {
  ProgramRun run;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return run;
  // Standard error goes to a file, not a second pipe, so the loop below can drain one stream
  // without the child stalling on the other. Unlinking at once leaves only the descriptor to clean
  // up.
  char errName[] = "/tmp/worker_stderr_XXXXXX";
  const int errFile = mkostemp(errName, O_CLOEXEC);
  unlink(errName);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errFile, STDERR_FILENO);
  if (!start.directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, start.directory.c_str());

  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    // The inherited PATH is dropped so that the replacement is the only one.
    if (!start.path.empty() && std::string(*entry).starts_with("PATH=")) continue;
    environment.emplace_back(*entry);
  }
  if (!start.path.empty()) environment.push_back("PATH=" + start.path);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::vector<std::string> argvText{start.program};
  argvText.insert(argvText.end(), start.arguments.begin(), start.arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : argvText) argv.push_back(argument.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  const bool bare = start.program.find('/') == std::string::npos;
  // posix_spawnp looks a bare name up in the PATH of the caller; use the child's instead.
  std::string resolved = start.program;
  if (bare) {
    std::size_t from = 0;
    // With "/a:/b" the start moves 0, 3, 6: both folders are tried, then 6 exceeds the size 5 and
    // the loop ends.
    while (from <= start.path.size()) {
      auto colon = start.path.find(':', from);
      if (colon == std::string::npos) colon = start.path.size();
      const std::string candidate = start.path.substr(from, colon - from) + "/" + start.program;
      if (access(candidate.c_str(), X_OK) == 0) {
        resolved = candidate;
        break;
      }
      from = colon + 1;
    }
  }
  // An ignored signal stays ignored across exec; posix_spawn can only reset, so ignore it here
  // just for the spawn.
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  if (start.childSignalIgnored) sigaction(SIGCHLD, &ignore, &previous);
  const int error = posix_spawn(&pid, resolved.c_str(), &actions, nullptr, argv.data(), envp.data());
  // Restored before waitpid, since the kernel discards exit statuses while SIGCHLD is ignored.
  if (start.childSignalIgnored) sigaction(SIGCHLD, &previous, nullptr);
  posix_spawn_file_actions_destroy(&actions);
  // While this write end is open, the read loop can't see end of file.
  close(out[1]);
  if (error != 0) {
    close(out[0]);
    close(errFile);
    return run;
  }

  std::string pending;
  char chunk[4096];
  for (;;) {
    const ssize_t count = read(out[0], chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    run.out.append(chunk, static_cast<std::size_t>(count));
    pending.append(chunk, static_cast<std::size_t>(count));
    // A chunk may end in mid-line; the tail waits in `pending` for the next read.
    for (std::size_t feed; (feed = pending.find('\n')) != std::string::npos;) {
      const json event = json::parse(pending.substr(0, feed), nullptr, false);
      pending.erase(0, feed + 1);
      // The child isn't reaped until after this loop, so the callback can signal `pid` even if it
      // has already exited.
      if (start.onEvent && event.is_object()) start.onEvent(event, pid);
    }
  }
  close(out[0]);
  int waitStatus = 0;
  while (waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
  }
  run.status = ExitCode(waitStatus);

  // The child shares this file offset, which its writes left at the end.
  lseek(errFile, 0, SEEK_SET);
  for (ssize_t count; (count = read(errFile, chunk, sizeof chunk)) > 0;) run.err.append(chunk, count);
  close(errFile);
  run.framingOk = ParseEvents(run.out, run.events);
  return run;
}

}  // namespace shrinkmill::testing

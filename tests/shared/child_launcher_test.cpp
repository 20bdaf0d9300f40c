// The child launcher with real processes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "child_launcher.h"

namespace quillon {
namespace {

// Reads until end of file, which comes once every holder of the pipe's write end has closed it. An
// interrupted read is retried; another error returns what was gathered so far.
std::string ReadAll(UniqueFd& fd) {
  std::string text;
  char chunk[4096];
  for (ssize_t count; (count = read(fd.get(), chunk, sizeof chunk)) != 0;) {
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) break;
    text.append(chunk, static_cast<std::size_t>(count));
  }
  return text;
}

// ECHILD means there is neither a running nor an unreaped child. With one still running waitpid
// returns 0, and with an exited one its id, so both count as left over.
bool NoChildLeft() { return waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD; }

// The shell takes the word after the script as $0, so "two words" becomes $1 and "-x" becomes $2.
ChildProcess Shell(const std::string& script, const ChildStreams& streams = {.outputPipe = true},
                   const std::vector<int>& defaultSignals = {}) {
  return ChildProcess::Start("/bin/sh", {"-c", script, "sh", "two words", "-x"}, streams, defaultSignals);
}

TEST(ChildLauncher, ArgumentsOutputAndEnds) {
  const struct {
    const char* script;
    std::string output;
    ChildEnd end;
    const char* description;
  } cases[] = {
      {"printf '%s|' \"$0\" \"$@\"", "sh|two words|-x|", {ChildEnd::Kind::Exited, 0}, "exited with status 0"},
      {"echo out; exit 3", "out\n", {ChildEnd::Kind::Exited, 3}, "exited with status 3"},
      {"kill -KILL $$", "", {ChildEnd::Kind::Signalled, SIGKILL}, "killed by signal 9 (Killed)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    ChildProcess child = Shell(c.script);
    ASSERT_EQ(child.error(), 0);
    EXPECT_GT(child.pid(), 0);
    // Output is drained before the reaping, since a child blocked on a full pipe would never exit.
    EXPECT_EQ(ReadAll(child.output()), c.output);
    const ChildEnd end = child.Reap();
    EXPECT_EQ(end, c.end);
    EXPECT_EQ(DescribeChildEnd(end), c.description);
    EXPECT_EQ(child.pid(), 0);
    EXPECT_EQ(child.pidFd(), -1);
  }
  EXPECT_TRUE(NoChildLeft());
}

// A set variable replaces ours of the same name, a longer or shorter name stays apart.
TEST(ChildLauncher, SetVariablesReplaceInheritedOnesOfTheSameName) {
  setenv("QUILLON_TEST_VAR", "ours", 1);
  setenv("QUILLON_TEST_VARIABLE", "kept", 1);
  ChildProcess child = ChildProcess::Start(
      "/bin/sh", {"-c", "printf '%s|%s|%s' \"$QUILLON_TEST_VAR\" \"$QUILLON_TEST_VARIABLE\" \"$QUILLON_TEST_NEW\"; env | grep -c '^QUILLON_TEST_VAR='"},
      {.outputPipe = true}, {}, {"QUILLON_TEST_VAR=set = twice", "QUILLON_TEST_NEW="});
  // Restored before the first ASSERT, which would leave the test early and let the variables leak
  // into later ones.
  unsetenv("QUILLON_TEST_VAR");
  unsetenv("QUILLON_TEST_VARIABLE");
  ASSERT_EQ(child.error(), 0);
  // The value keeps its second equals sign, the new variable prints as nothing after the last bar,
  // and grep's count of 1 shows the old entry was replaced, not joined by a second.
  EXPECT_EQ(ReadAll(child.output()), "set = twice|kept|1\n");
  EXPECT_EQ(child.Reap(), (ChildEnd{ChildEnd::Kind::Exited, 0}));
}

// A launch's token is the launch's own, whether or not variables are set for the child;
// a name that only begins like one is not a token.
TEST(ChildLauncher, NoChildInheritsALaunchToken) {
  setenv("DESKTOP_STARTUP_ID", "files-1_TIME2", 1);
  setenv("XDG_ACTIVATION_TOKEN", "wl-1", 1);
  setenv("XDG_ACTIVATION_TOKEN_X", "kept", 1);
  // The pattern has no end anchor, so the longer name matches too and its line proves that it was
  // kept.
  const std::string script = "env | grep -E '^(DESKTOP_STARTUP_ID|XDG_ACTIVATION_TOKEN)' | sort";
  for (const std::vector<std::string>& set : {std::vector<std::string>{}, {"QUILLON_TEST_NEW=1"}}) {
    SCOPED_TRACE(set.size());
    ChildProcess child = ChildProcess::Start("/bin/sh", {"-c", script}, {.outputPipe = true}, {}, set);
    ASSERT_EQ(child.error(), 0);
    EXPECT_EQ(ReadAll(child.output()), "XDG_ACTIVATION_TOKEN_X=kept\n");
    EXPECT_EQ(child.Reap(), (ChildEnd{ChildEnd::Kind::Exited, 0}));
  }
  unsetenv("DESKTOP_STARTUP_ID");
  unsetenv("XDG_ACTIVATION_TOKEN");
  unsetenv("XDG_ACTIVATION_TOKEN_X");
}

TEST(ChildLauncher, StreamsGoWhereTheyAreSent) {
  char name[] = "/tmp/child_launcher_XXXXXX";
  UniqueFd file(mkostemp(name, O_CLOEXEC));
  ASSERT_TRUE(file.valid());
  // The open descriptor keeps the file alive without its name, so nothing is left in /tmp however
  // the test ends.
  unlink(name);
  // Standard input from the null device ends at once; both other streams into the file.
  ChildProcess child = Shell("cat; echo to-out; echo to-err >&2", {.nullInput = true, .output = file.get(), .error = file.get()});
  ASSERT_EQ(child.error(), 0);
  EXPECT_FALSE(child.output().valid());
  EXPECT_EQ(child.Reap(), (ChildEnd{ChildEnd::Kind::Exited, 0}));
  // The child wrote through the same open file, so the shared offset now stands at the end.
  lseek(file.get(), 0, SEEK_SET);
  EXPECT_EQ(ReadAll(file), "to-out\nto-err\n");
}

TEST(ChildLauncher, AFailedStartIsAnErrorValueWithNoChild) {
  ChildProcess child = ChildProcess::Start("/nonexistent/program", {}, {.outputPipe = true});
  EXPECT_EQ(child.error(), ENOENT);
  EXPECT_EQ(child.pid(), 0);
  EXPECT_FALSE(child.output().valid());
  EXPECT_FALSE(child.Signal(SIGTERM));
  EXPECT_EQ(child.Reap(), ChildEnd{});
  EXPECT_TRUE(NoChildLeft());
}

TEST(ChildLauncher, SignalsReachTheChildWhateverThisProcessBlocksOrIgnores) {
  struct sigaction ignore {}, previous {};
  // Ignored signals and the blocked mask both survive exec, so a plain start would pass them on to
  // the child.
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGINT, &ignore, &previous), 0);
  sigset_t term, oldMask;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &term, &oldMask), 0);

  // SIGINT is named for a reset to its default action, while the second child names nothing:
  // unblocking SIGTERM must not depend on the list. With exec, sleep takes over the shell's
  // process and gets the signal itself. A signal that failed to arrive would show as a normal exit
  // after 30 seconds.
  ChildProcess interrupted = Shell("exec sleep 30", {}, {SIGINT});
  ChildProcess terminated = Shell("exec sleep 30");
  EXPECT_TRUE(interrupted.Signal(SIGINT));
  EXPECT_TRUE(terminated.Signal(SIGTERM));
  EXPECT_EQ(interrupted.Reap(), (ChildEnd{ChildEnd::Kind::Signalled, SIGINT}));
  EXPECT_EQ(terminated.Reap(), (ChildEnd{ChildEnd::Kind::Signalled, SIGTERM}));

  pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  sigaction(SIGINT, &previous, nullptr);
}

TEST(ChildLauncher, ExitIsSeenOnThePidFdAndTheIdStaysReservedUntilTheReaping) {
  ChildProcess child = Shell("exec sleep 30");
  ASSERT_EQ(child.error(), 0);
  ASSERT_GE(child.pidFd(), 0);
  // A running child gives nullopt and stays owned.
  EXPECT_EQ(child.TryReap(), std::nullopt);
  EXPECT_TRUE(child.Signal(SIGTERM));
  pollfd exited{child.pidFd(), POLLIN, 0};
  ASSERT_EQ(poll(&exited, 1, 30000), 1) << "the exit never showed on the process descriptor";
  // Waits without reaping, so the id below is still held.
  child.WaitForExit();
  const pid_t pid = child.pid();
  EXPECT_GT(pid, 0);
  // Signal 0 delivers nothing and only checks that the process exists, which holds for a zombie
  // too.
  EXPECT_EQ(kill(pid, 0), 0) << "an exited child keeps its id until it is reaped";
  EXPECT_EQ(child.TryReap(), (ChildEnd{ChildEnd::Kind::Signalled, SIGTERM}));
  EXPECT_EQ(child.pid(), 0);
  EXPECT_FALSE(child.Signal(SIGTERM));
}

TEST(ChildLauncher, AnOwnerThatGoesStopsAndReapsItsChild) {
  {
    ChildProcess child = Shell("echo started; exec sleep 30");
    ASSERT_EQ(child.error(), 0);
    // The moved-from object gives up the child, so only the new owner stops and reaps it at the
    // end of the scope.
    ChildProcess moved = std::move(child);
    EXPECT_EQ(child.pid(), 0);
    char first;
    // Blocks until the script has printed, so the child is known to be running when its owner
    // goes.
    ASSERT_EQ(read(moved.output().get(), &first, 1), 1);
  }
  EXPECT_TRUE(NoChildLeft());
}

TEST(ChildLauncher, AWaitThatFailsEndsUnknownNotAsASuccess) {
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  // With SIGCHLD ignored the kernel discards exited children itself, so the wait fails with ECHILD
  // and there is no status to report.
  ASSERT_EQ(sigaction(SIGCHLD, &ignore, &previous), 0);
  ChildProcess child = Shell("exit 0");
  const ChildEnd end = child.Reap();
  sigaction(SIGCHLD, &previous, nullptr);
  // The default value stands for an unknown end; exit status 0 here would pass off a lost result
  // as success.
  EXPECT_EQ(end, ChildEnd{});
}

}  // namespace
}  // namespace quillon

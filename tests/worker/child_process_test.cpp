// The child runner with real processes, and the line framer on its own.

#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cancellation.h"
#include "child_process.h"
#include "exit_statuses.h"

namespace shrinkmill {
namespace {

// Feeds all chunks through one framer, so an unfinished line carries over from chunk to chunk.
// Whatever still waits for its line feed after the last chunk goes to pending when the caller
// passes one.
std::vector<std::string> Frame(const std::vector<std::string>& chunks, std::string* pending = nullptr) {
  quillon::LineFramer framer;
  std::vector<std::string> lines;
  for (const std::string& chunk : chunks) FeedLines(framer, chunk, [&](std::string_view line) { lines.emplace_back(line); });
  if (pending) *pending = framer.Tail();
  return lines;
}

using Lines = std::vector<std::string>;

TEST(WorkerLineFramer, SplitsAtLineFeedsAcrossChunks) {
  const struct {
    Lines chunks;
    Lines lines;
    std::string pending;
  } cases[] = {
      {{"a\nb"}, {"a"}, "b"},
      {{"a\r\n"}, {"a\r"}, ""},
      {{"out_ti", "me_us=5", "\nfr"}, {"out_time_us=5"}, "fr"},
      {{"\n\n"}, {"", ""}, ""},
      {{"x\xff\ny\n"}, {"y"}, ""},             // not UTF-8: dropped
      {{"\xE2\x80", "\xA6\n"}, {"\xE2\x80\xA6"}, ""},  // a character split across chunks
      {{"\xC0\xAF\n", "\xED\xA0\x80\n", "\xF4\x90\x80\x80\n"}, {}, ""},  // overlong, surrogate, too large
  };
  for (const auto& c : cases) {
    std::string pending;
    // Frame fills pending during this check, so the comparison of pending has to come second.
    EXPECT_EQ(Frame(c.chunks, &pending), c.lines) << ::testing::PrintToString(c.chunks);
    EXPECT_EQ(pending, c.pending);
  }
}

class WorkerRun : public ::testing::Test {
 protected:
  // The flag outlives a single test: left at 1, it would make the next Run return without starting
  // its child.
  void SetUp() override { cancelled.store(0); }
  void TearDown() override {
    cancelled.store(0);
    // InstallStopHandler replaces the process's SIGTERM action; putting the default back keeps one
    // test's handler out of the next.
    signal(SIGTERM, SIG_DFL);
  }
};

TEST_F(WorkerRun, CollectsOutputAndStatus) {
  int status = -1;
  EXPECT_EQ(shrinkmill::Run("/bin/sh", {"-c", "printf 'a\\nb'; exit 0"}, status), "a\nb");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(shrinkmill::Run("/bin/sh", {"-c", "printf x; exit 1"}, status), "x");
  EXPECT_EQ(status, 1);
  // The shell kills itself, so there is no exit code; status is then the bare signal number, 9,
  // and not the 128 + 9 a shell would show.
  EXPECT_EQ(shrinkmill::Run("/bin/sh", {"-c", "kill -KILL $$"}, status), "");
  EXPECT_EQ(status, SIGKILL);
}

TEST_F(WorkerRun, DeliversCompleteLinesToTheHandler) {
  Lines lines;
  int status = -1;
  // The pauses make it likely that "b" and "c" arrive in separate reads, yet they must come out as
  // the single line "bc". The final "d" has no line feed and reaches neither the handler nor the
  // returned text.
  const auto output = shrinkmill::Run("/bin/sh", {"-c", "printf 'a\\r\\n'; sleep 0.05; printf 'b'; sleep 0.05; printf 'c\\nd'"},
                          status, [&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_EQ(output, "");
  EXPECT_EQ(lines, (Lines{"a\r", "bc"}));
  EXPECT_EQ(status, 0);
}

TEST_F(WorkerRun, AWaitThatFailsIsAFailure) {
  // With SIGCHLD ignored the kernel reaps the child and its exit status is lost.
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGCHLD, &ignore, &previous), 0);
  // Starts at the success value, so the check fails if Run leaves status untouched.
  int status = 0;
  shrinkmill::Run("/bin/sh", {"-c", "exit 1"}, status);
  // Restored before the checks, since later tests need to be able to wait for their children.
  sigaction(SIGCHLD, &previous, nullptr);
  EXPECT_EQ(status, kStatusWaitFailed);
  EXPECT_EQ(encoderPID.load(), 0);
}

TEST_F(WorkerRun, LaunchFailureAndCancellationStartNothing) {
  int status = -1;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(shrinkmill::Run("/nonexistent/ffprobe", {"-v"}, status));
  const std::string error = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, quillon::kExitUnavailable);
  EXPECT_NE(error.find("/nonexistent/ffprobe"), std::string::npos);
  EXPECT_EQ(error.back(), '\n');

  cancelled.store(1);
  const std::string marker = ::testing::TempDir() + "worker_run_marker";
  // A marker left by an earlier run would look like a child that had started.
  std::remove(marker.c_str());
  EXPECT_FALSE(shrinkmill::Run("/bin/sh", {"-c", "touch '" + marker + "'"}, status));
  EXPECT_EQ(status, quillon::kExitCancelled);
  EXPECT_NE(access(marker.c_str(), F_OK), 0) << "no child may start once cancelled";
}

TEST_F(WorkerRun, SigtermStopsTheChildAndReportsCancelled) {
  // Must come before Run: with the default action, the child's signal would end the test process
  // itself.
  ASSERT_TRUE(InstallStopHandler());
  int status = -1;
  // The child signals us, as the host would; Stop must forward SIGTERM to it.
  const auto output = shrinkmill::Run("/bin/sh", {"-c", "echo started; kill -TERM $PPID; exec sleep 30"}, status);
  EXPECT_EQ(status, quillon::kExitCancelled);
  // Text read before the stop is still returned. Because of exec, sleep takes over the shell's
  // process ID, so the forwarded signal ends it long before its 30 s.
  EXPECT_EQ(output, "started\n");
  EXPECT_EQ(encoderPID.load(), 0);
  EXPECT_EQ(cancelled.load(), 1);
}

TEST_F(WorkerRun, AThrowingHandlerStillStopsAndReapsTheChild) {
  int status = -1;
  EXPECT_THROW(shrinkmill::Run("/bin/sh", {"-c", "echo a; exec sleep 30"}, status,
                               [](std::string_view) { throw std::runtime_error("handler"); }),
               std::runtime_error);
  EXPECT_EQ(encoderPID.load(), 0);
  // With WNOHANG, a child still running gives 0 and an unreaped one its ID. Only -1 with ECHILD
  // shows that no child is left.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a child was left unreaped";
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(WorkerRun, AShortCheckIsKilledAtItsLimitAndReaped) {
  using std::chrono::milliseconds;
  // A hanging child stops itself, so it ends only when killed; one that ends has a limit that no
  // load reaches.
  const struct {
    const char* label;
    const char* script;
    milliseconds limit;
    int status;
  } cases[] = {
      {"ends in time", "echo noise; exit 3", milliseconds(60000), 3},
      {"never ends", "echo started; kill -STOP $$", milliseconds(300), kStatusTimedOut},
      {"closes its output, then hangs", "exec >&-; kill -STOP $$", milliseconds(300), kStatusTimedOut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The third script closes its output and then hangs, so the end of output must not be taken
    // for the end of the child: the limit has to cover the wait as well.
    EXPECT_EQ(shrinkmill::RunWithin("/bin/sh", {"-c", c.script}, c.limit), c.status);
    EXPECT_EQ(encoderPID.load(), 0);
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a child was left behind";
    EXPECT_EQ(errno, ECHILD);
  }
  cancelled.store(1);
  // The script would exit 0 well within the limit, so this status can come only from the flag set
  // above.
  EXPECT_EQ(shrinkmill::RunWithin("/bin/sh", {"-c", "exit 0"}, std::chrono::milliseconds(300)),
            quillon::kExitCancelled);
}

TEST_F(WorkerRun, CancelledEvenWhenTheChildEndsNormally) {
  ASSERT_TRUE(InstallStopHandler());
  int status = -1;
  // The shell ignores the forwarded SIGTERM and exits 0, but the stop request still decides the
  // status.
  shrinkmill::Run("/bin/sh", {"-c", "trap '' TERM; kill -TERM $PPID; sleep 0.1; exit 0"}, status);
  EXPECT_EQ(status, quillon::kExitCancelled);
}

}  // namespace
}  // namespace shrinkmill

#include "child_process.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <cstring>
#include <unistd.h>

#include "cancellation.h"
#include "child_launcher.h"
#include "exit_statuses.h"
#include "utf8_validation.h"

namespace shrinkmill {

void FeedLines(quillon::LineFramer& framer, std::string_view chunk, const LineHandler& handler) {
  framer.Append(chunk);
  while (const std::optional<std::string> line = framer.NextLine()) {
    if (IsValidUtf8(*line)) handler(*line);
  }
}

namespace {

// Publishes the running child in `encoderPID` for `Stop`. On every way out (an exception
// from a line handler included) the child is stopped and reaped, and the slot is cleared
// after the exit but before the reaping, so that `Stop` never signals a reused id.
class EncoderSlot {
 public:
  explicit EncoderSlot(quillon::ChildProcess& child) : child_(child) { encoderPID.store(child.pid()); }
  ~EncoderSlot() {
    if (child_.pid() <= 0) return;
    child_.output().reset();
    child_.Signal(SIGTERM);
    Finish();
  }
  EncoderSlot(const EncoderSlot&) = delete;
  EncoderSlot& operator=(const EncoderSlot&) = delete;

  quillon::ChildEnd Finish() {
    child_.WaitForExit();
    encoderPID.store(0);
    return child_.Reap();
  }

 private:
  quillon::ChildProcess& child_;
};

int StatusOf(const quillon::ChildEnd& end) {
  switch (end.kind) {
    case quillon::ChildEnd::Kind::Exited:
    case quillon::ChildEnd::Kind::Signalled:
      return end.number;
    case quillon::ChildEnd::Kind::Unknown:
      break;
  }
  return kStatusWaitFailed;
}

void ReportLaunchFailure(const std::string& program, int error) {
  std::string message = program + ": " + std::strerror(error) + "\n";
  [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, message.data(), message.size());
}

}  // namespace

std::optional<std::string> Run(const std::string& program, const std::vector<std::string>& arguments, int& status,
                               const LineHandler& handler) {
  if (cancelled.load()) {
    status = quillon::kExitCancelled;
    return std::nullopt;
  }

  // The worker ignores SIGPIPE; the tools expect the usual default.
  quillon::ChildProcess child = quillon::ChildProcess::Start(program, arguments, {.outputPipe = true}, {SIGPIPE});
  if (child.error()) {
    ReportLaunchFailure(program, child.error());
    status = quillon::kExitUnavailable;
    return std::nullopt;
  }
  EncoderSlot slot(child);
  // A signal that landed between the spawn and the store found no child to stop.
  if (cancelled.load()) child.Signal(SIGTERM);

  std::string collected;
  quillon::LineFramer framer;
  char chunk[65536];
  for (;;) {
    const ssize_t count = read(child.output().get(), chunk, sizeof chunk);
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
  child.output().reset();
  const int childStatus = StatusOf(slot.Finish());
  status = cancelled.load() ? quillon::kExitCancelled : childStatus;
  return collected;
}

int RunWithin(const std::string& program, const std::vector<std::string>& arguments, std::chrono::milliseconds limit) {
  if (cancelled.load()) return quillon::kExitCancelled;
  quillon::ChildProcess child =
      quillon::ChildProcess::Start(program, arguments, {.nullInput = true, .outputPipe = true}, {SIGPIPE});
  if (child.error()) {
    ReportLaunchFailure(program, child.error());
    return quillon::kExitUnavailable;
  }
  EncoderSlot slot(child);
  if (cancelled.load()) child.Signal(SIGTERM);

  // The end of its output, then the child's own end (through its process descriptor, where the
  // kernel offers one), each before the deadline.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const auto waitFor = [&](int descriptor) {
    for (;;) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd ready{descriptor, POLLIN, 0};
      const int count = poll(&ready, 1, static_cast<int>(left.count()));
      if (count < 0 && errno == EINTR) continue;
      return count > 0;
    }
  };
  bool inTime = true;
  char chunk[4096];
  while ((inTime = waitFor(child.output().get()))) {
    const ssize_t count = read(child.output().get(), chunk, sizeof chunk);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
  }
  if (inTime && child.pidFd() >= 0) inTime = waitFor(child.pidFd());
  if (!inTime) child.Signal(SIGKILL);
  child.output().reset();
  const int status = StatusOf(slot.Finish());
  if (cancelled.load()) return quillon::kExitCancelled;
  return inTime ? status : kStatusTimedOut;
}

}  // namespace shrinkmill

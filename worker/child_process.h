#pragma once
// Running ffmpeg and ffprobe: one child at a time, its standard output on a pipe,
// its standard error inherited.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "line_framer.h"

namespace shrinkmill {

using LineHandler = std::function<void(std::string_view line)>;

// A run's status when the child's end could not be learned (its wait failed): a failure.
inline constexpr int kStatusWaitFailed = -1;

// A run's status when it was stopped at its time limit.
inline constexpr int kStatusTimedOut = -2;

// Adds a chunk of a child's output to `framer` and hands each line it completes to `handler`.
// A line that is not valid UTF-8 is dropped; a carriage return stays part of its line.
void FeedLines(quillon::LineFramer& framer, std::string_view chunk, const LineHandler& handler);

// Starts `program` with `arguments`, reads its standard output to the end and waits for it.
// `status` is always written: quillon::kExitCancelled when cancelled (before or during the run),
// quillon::kExitUnavailable when the launch failed, kStatusWaitFailed when the wait failed, else
// the exit code, or the number of the signal that ended the child.
// Returns the whole output without a handler, an empty buffer with one, nothing when no child ran.
std::optional<std::string> Run(const std::string& program, const std::vector<std::string>& arguments, int& status,
                               const LineHandler& handler = {});

// Starts `program` with `arguments` for a short check: its standard output is discarded, and
// a child still running after `limit` is killed and reaped. Returns the status as Run writes it,
// or kStatusTimedOut.
int RunWithin(const std::string& program, const std::vector<std::string>& arguments, std::chrono::milliseconds limit);

// The seam through which the pipeline starts children; tests give canned output instead.
class ChildRunner {
 public:
  virtual ~ChildRunner() = default;
  virtual std::optional<std::string> Run(const std::string& program, const std::vector<std::string>& arguments,
                                         int& status, const LineHandler& handler) = 0;
  // A stand-in answers at once, so by default the limit has nothing to cut short.
  virtual int RunWithin(const std::string& program, const std::vector<std::string>& arguments,
                        std::chrono::milliseconds /*limit*/) {
    int status = 0;
    Run(program, arguments, status, {});
    return status;
  }
};

class ProcessRunner final : public ChildRunner {
 public:
  std::optional<std::string> Run(const std::string& program, const std::vector<std::string>& arguments, int& status,
                                 const LineHandler& handler) override {
    return shrinkmill::Run(program, arguments, status, handler);
  }
  int RunWithin(const std::string& program, const std::vector<std::string>& arguments,
                std::chrono::milliseconds limit) override {
    return shrinkmill::RunWithin(program, arguments, limit);
  }
};

}  // namespace shrinkmill

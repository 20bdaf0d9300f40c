#pragma once
// A child runner that plays back scripted outcomes instead of starting programs.

#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cancellation.h"
#include "child_process.h"
#include "exit_statuses.h"

namespace shrinkmill::testing {

struct FakeStep {
  int status = 0;
  std::string output;                        // returned when the call has no line handler
  std::vector<std::string> lines;            // fed to the line handler
  std::optional<std::uint64_t> writeBytes;   // bytes written to the last argument (an output path)
  std::function<void()> during;              // runs while the "child" runs (to raise a signal, say)
};

struct FakeCall {
  std::string program;
  std::vector<std::string> arguments;
};

class FakeRunner final : public ChildRunner {
 public:
  std::optional<std::string> Run(const std::string& program, const std::vector<std::string>& arguments, int& status,
                                 const LineHandler& handler) override {
    // Mirrors Run: no child starts once cancelled, and a cancelled run reports kExitCancelled.
    if (cancelled.load()) {
      status = quillon::kExitCancelled;
      return std::nullopt;
    }
    calls.push_back({program, arguments});
    if (steps.empty()) {
      status = quillon::kExitUnavailable;
      return std::nullopt;
    }
    FakeStep step = std::move(steps.front());
    steps.pop_front();
    if (step.writeBytes && !arguments.empty()) {
      std::ofstream(arguments.back(), std::ios::binary) << std::string(*step.writeBytes, 'x');
    }
    if (step.during) step.during();
    for (const std::string& line : step.lines) {
      if (handler) handler(line);
    }
    status = cancelled.load() ? quillon::kExitCancelled : step.status;
    return handler ? std::string() : step.output;
  }

  std::deque<FakeStep> steps;
  std::vector<FakeCall> calls;
};

}  // namespace shrinkmill::testing

// shrinkmill_progress: reads Shrinkmill's JSON events on standard input and shows them as
// readable progress lines in a terminal. A developer's helper for scripts/run; not in the bundle.

#include <csignal>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "worker_events.h"

namespace {

using nlohmann::json;
using quillon::WorkerEventType;
namespace member = quillon::event_member;

std::string Megabytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
  return text;
}

class Renderer {
 public:
  explicit Renderer(bool terminal) : terminal_(terminal) {}

  void Show(const json& event) {
    const std::string typeName = event.value(member::kType, "");
    const auto type = quillon::ChoiceOf<quillon::WorkerEventType>(typeName);
    if (!type) return;
    const std::size_t index = event.value(member::kIndex, std::size_t{0});
    const std::string prefix =
        "[" + std::to_string(index + 1) + "/" + std::to_string(event.value(member::kTotal, 0)) + "] ";
    switch (*type) {
      case WorkerEventType::kState:
        names_[index] = event.value(member::kName, "");
        state_ = prefix + names_[index] + ": " + event.value(member::kDetail, "");
        lastPercent_ = -1;
        StatusLine(state_);
        return;
      case WorkerEventType::kProgress: {
        const int percent = static_cast<int>(std::floor(event.value(member::kFraction, 0.0) * 100));
        // Without a terminal, a line per quarter keeps a log readable.
        if (!terminal_ && percent / 25 == lastPercent_ / 25) return;
        lastPercent_ = percent;
        StatusLine(state_ + " " + std::to_string(std::max(percent, 0)) + "%");
        return;
      }
      case WorkerEventType::kSuccess:
        Line("[done] " + event.value(member::kName, "") + ": " + Megabytes(event.value(member::kOriginalBytes, 0ull)) +
                 " → " + Megabytes(event.value(member::kOutputBytes, 0ull)) + "\n       saved as " +
                 event.value(member::kOutput, ""));
        return;
      case WorkerEventType::kSkipped:
      case WorkerEventType::kError:
      case WorkerEventType::kCancelled:
        Line("[" + typeName + "] " + event.value(member::kName, "") + ": " + event.value(member::kDetail, ""));
        return;
      case WorkerEventType::kFinished: {
        std::string summary = "Finished: " + std::to_string(event.value(member::kSuccesses, 0)) + " compressed, " +
                              std::to_string(event.value(member::kFailures, 0)) + " failed, " +
                              std::to_string(event.value(member::kSkips, 0)) + " skipped";
        if (event.value(member::kCancelled, 0) == 1) summary += " (cancelled)";
        Line(summary + ". Original files kept.");
        return;
      }
    }
  }

  void End() {
    if (open_) std::cout << "\n";
    open_ = false;
    std::cout.flush();
  }

 private:
  // A line that stays.
  void Line(const std::string& text) {
    ClearOpenLine();
    std::cout << text << "\n";
    std::cout.flush();
  }

  // On a terminal the line stays open, and the next line is written over it.
  void StatusLine(const std::string& text) {
    ClearOpenLine();
    std::cout << text;
    open_ = terminal_;
    if (!terminal_) std::cout << "\n";
    std::cout.flush();
  }

  void ClearOpenLine() {
    if (open_) std::cout << "\r\033[K";
    open_ = false;
  }

  bool terminal_;
  bool open_ = false;
  int lastPercent_ = -1;
  std::string state_;
  std::map<std::size_t, std::string> names_;
};

}  // namespace

int main() {
  // Ctrl-C reaches the whole pipeline; stay to show the worker's last events, until it closes.
  std::signal(SIGINT, SIG_IGN);
  Renderer renderer(isatty(STDOUT_FILENO) == 1);
  for (std::string line; std::getline(std::cin, line);) {
    const json event = json::parse(line, nullptr, false);
    if (event.is_object()) renderer.Show(event);
    else std::cout << line << "\n";
  }
  renderer.End();
  return 0;
}

// Stands in for Shrinkmill: writes progress events as fast as it can, then the summary.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "worker_events.h"

namespace {

using quillon::WorkerEventType;
namespace member = quillon::event_member;

// Makes an owned string, whose c_str() has the closing null that printf's %s needs.
std::string TypeName(WorkerEventType type) { return std::string(quillon::WordOf(type)); }

}  // namespace

int main() {
  const char* count = std::getenv("QUILLON_FLOOD_EVENTS");
  const long events = count ? std::atol(count) : 100000;
  const std::string progress = TypeName(WorkerEventType::kProgress);
  // The fraction starts at 0 and stays below 1: four events give 0, 0.25, 0.5 and 0.75. A count of
  // 0, or text that is not a number, skips the loop and leaves only the summary, which reports one
  // success.
  for (long i = 0; i < events; ++i) {
    std::printf("{\"%s\":\"%s\",\"%s\":%.6f,\"%s\":0,\"%s\":1}\n", member::kType, progress.c_str(), member::kFraction,
                static_cast<double>(i) / static_cast<double>(events), member::kIndex, member::kTotal);
  }
  std::printf("{\"%s\":\"%s\",\"%s\":1,\"%s\":0,\"%s\":0,\"%s\":0}\n", member::kType,
              TypeName(WorkerEventType::kFinished).c_str(), member::kSuccesses, member::kFailures, member::kSkips,
              member::kCancelled);
  return 0;
}

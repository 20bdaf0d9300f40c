#pragma once
// The worker's events as the host's tests write them, in the shared vocabulary, as JSON
// objects or as the line a stand-in worker script prints.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

#include "worker_events.h"

namespace quillon::testing {

namespace member = event_member;

inline nlohmann::json Event(WorkerEventType type, nlohmann::json members = nlohmann::json::object()) {
  members[member::kType] = WordOf(type);
  return members;
}

inline nlohmann::json State(std::string_view name, int index, int total, std::string_view detail) {
  return Event(WorkerEventType::kState,
               {{member::kName, name}, {member::kIndex, index}, {member::kTotal, total}, {member::kDetail, detail}});
}

inline nlohmann::json Progress(int index, int total, double fraction) {
  return Event(WorkerEventType::kProgress,
               {{member::kIndex, index}, {member::kTotal, total}, {member::kFraction, fraction}});
}

// A success, its output placed.
inline nlohmann::json Placed(std::string_view name, std::string_view output, std::uint64_t originalBytes,
                             std::uint64_t outputBytes) {
  return Event(WorkerEventType::kSuccess, {{member::kName, name},
                                           {member::kOutput, output},
                                           {member::kOriginalBytes, originalBytes},
                                           {member::kOutputBytes, outputBytes}});
}

// A result without an output: an error, a skip or a cancellation.
inline nlohmann::json Unplaced(WorkerEventType type, std::string_view name, std::string_view detail) {
  return Event(type, {{member::kName, name}, {member::kDetail, detail}});
}

inline nlohmann::json Finished(int successes, int failures, int skips, int cancelled) {
  return Event(WorkerEventType::kFinished, {{member::kSuccesses, successes},
                                            {member::kFailures, failures},
                                            {member::kSkips, skips},
                                            {member::kCancelled, cancelled}});
}

// A shell line that prints the event as one line of output.
inline std::string EchoLine(const nlohmann::json& event) { return "echo '" + event.dump() + "'\n"; }

}  // namespace quillon::testing

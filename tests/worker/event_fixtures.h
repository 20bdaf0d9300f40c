#pragma once
// The worker's events as the tests read and expect them, in the shared vocabulary.

#include <nlohmann/json.hpp>

#include "worker_events.h"

namespace shrinkmill::testing {

inline bool IsEvent(const nlohmann::json& event, quillon::WorkerEventType type) {
  return event.value(quillon::event_member::kType, "") == quillon::WordOf(type);
}

// The run's closing event.
inline nlohmann::json Summary(int successes, int failures, int skips, int cancelled) {
  namespace member = quillon::event_member;
  return {{member::kType, quillon::WordOf(quillon::WorkerEventType::kFinished)},
          {member::kSuccesses, successes},
          {member::kFailures, failures},
          {member::kSkips, skips},
          {member::kCancelled, cancelled}};
}

}  // namespace shrinkmill::testing

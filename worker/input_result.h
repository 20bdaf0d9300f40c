#pragma once
// How one input ended, as a value: it becomes an event once, where it is emitted.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace shrinkmill {

enum class ResultKind { kSuccess, kSkipped, kError, kCancelled };

// The checked output under its final name.
struct PlacedOutput {
  std::string path;
  std::uint64_t bytes = 0;

  bool operator==(const PlacedOutput&) const = default;
};

struct InputResult {
  ResultKind kind = ResultKind::kError;
  std::string detail;                 // the message shown beside the input; empty for a success
  std::optional<PlacedOutput> placed;  // a success's output

  bool operator==(const InputResult&) const = default;
};

inline InputResult Placed(PlacedOutput output) { return {ResultKind::kSuccess, {}, std::move(output)}; }
inline InputResult Unplaced(ResultKind kind, std::string_view detail) { return {kind, std::string(detail), {}}; }

}  // namespace shrinkmill

#pragma once
// One line of the worker's output decoded as an event.

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace quillon {

// The line's JSON object; none for an empty line, text that is not JSON, or JSON
// that is not an object.
std::optional<nlohmann::json> DecodeEventLine(std::string_view line);

}  // namespace quillon

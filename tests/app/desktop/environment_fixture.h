#pragma once
// An environment for the desktop decisions, given as a map instead of read from the process.

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "display_platform.h"

namespace quillon::testing {

using Environment = std::map<std::string, std::string, std::less<>>;

// Looks names up in `environment`, which must outlive the lookup.
inline EnvironmentLookup Lookup(const Environment& environment) {
  return [&environment](std::string_view name) -> std::optional<std::string> {
    const auto found = environment.find(name);
    if (found == environment.end()) return std::nullopt;
    return found->second;
  };
}

}  // namespace quillon::testing

#pragma once
// Turns an action URL into the request it carries: a compression of videos or an
// audio conversion. Anything that does not meet the format reads as no request.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "compression_options_record.h"

namespace quillon {

struct CompressRequest {
  std::string target;  // "quick", "10", "20", "50", "100" or "custom"
  std::vector<std::string> paths;

  bool operator==(const CompressRequest&) const = default;
};

struct ConvertRequest {
  std::string format;  // "mp3", "m4a" or "wav", lower case
  std::vector<std::string> paths;

  bool operator==(const ConvertRequest&) const = default;
};

using ActionRequest = std::variant<CompressRequest, ConvertRequest>;

// None for a URL with another scheme or host, a malformed escape, a missing or
// unknown option value, or no path left after filtering.
std::optional<ActionRequest> ReadActionRequest(std::string_view url);

// The options record of a preset target; none for "custom" (the dialog decides)
// and for unknown targets.
std::optional<CompressionOptionsRecord> PresetOptions(std::string_view target);

}  // namespace quillon

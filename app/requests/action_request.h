#pragma once
// Turns an action URL into the request it carries: a compression of videos or an
// audio conversion. Anything that does not meet the format reads as no request.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "action_vocabulary.h"
#include "compression_options_record.h"

namespace quillon {

struct CompressRequest {
  CompressTarget target;
  std::vector<std::string> paths;

  bool operator==(const CompressRequest&) const = default;
};

struct ConvertRequest {
  AudioFormat format;
  std::vector<std::string> paths;

  bool operator==(const ConvertRequest&) const = default;
};

using ActionRequest = std::variant<CompressRequest, ConvertRequest>;

// None for a URL with another scheme or host, a malformed escape, a missing or
// unknown option value, or no path left after filtering; `whyNot`, when given, then
// says which, in words for the log.
std::optional<ActionRequest> ReadActionRequest(std::string_view url, std::string* whyNot = nullptr);

// The options record of a preset target; none for the custom one (the dialog decides).
std::optional<CompressionOptionsRecord> PresetOptions(CompressTarget target);

}  // namespace quillon

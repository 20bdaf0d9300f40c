#include "worker_event.h"

namespace quillon {

std::optional<nlohmann::json> DecodeEventLine(std::string_view line) {
  nlohmann::json event = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (!event.is_object()) return std::nullopt;  // a parse failure reads as "discarded"
  return event;
}

}  // namespace quillon

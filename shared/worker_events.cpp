/*
 * Builds the encoding-failure sentence from its English pattern, and takes the log back out by
 * matching the text on either side of %1.
 */
#include "worker_events.h"

namespace quillon {

std::string EncodingFailedText(std::string_view shownLog) {
  return WithArguments(kEncodingFailedPattern, {shownLog});
}

std::optional<std::string_view> EncodingFailedLog(std::string_view detail) {
  const std::string_view pattern = kEncodingFailedPattern;
  const std::size_t slot = pattern.find("%1");
  const std::string_view start = pattern.substr(0, slot);
  const std::string_view end = pattern.substr(slot + 2);
  // The length check keeps start and end from matching the same characters twice.
  if (detail.size() < start.size() + end.size() || !detail.starts_with(start) || !detail.ends_with(end)) {
    return std::nullopt;
  }
  return detail.substr(start.size(), detail.size() - start.size() - end.size());
}

}  // namespace quillon

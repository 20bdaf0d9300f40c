#include "action_request.h"

#include <algorithm>
#include <array>

#include "action_url.h"
#include "media_kinds.h"

namespace quillon {

namespace {

constexpr std::array<std::string_view, 6> kCompressTargets{"quick", "10", "20", "50", "100", "custom"};

std::optional<ActionRequest> ReadCompress(const std::vector<QueryItem>& items) {
  // An item without a value still replaces the target, which then reads as invalid.
  std::optional<std::string> target;
  std::vector<std::string> paths;
  for (const QueryItem& item : items) {
    if (item.name == "target") {
      target = item.value;
    } else if (item.name == "path" && item.value && item.value->starts_with('/') &&
               IsVideoExtension(PathExtension(*item.value))) {
      paths.push_back(*item.value);
    }
  }
  if (!target || std::ranges::find(kCompressTargets, *target) == kCompressTargets.end() || paths.empty()) {
    return std::nullopt;
  }
  return CompressRequest{std::move(*target), std::move(paths)};
}

std::optional<ActionRequest> ReadConvert(const std::vector<QueryItem>& items) {
  std::optional<std::string> format;
  std::vector<std::string> paths;
  for (const QueryItem& item : items) {
    if (item.name == "format") {
      format = item.value ? std::optional(AsciiLower(*item.value)) : std::nullopt;
    } else if (item.name == "path" && item.value && !item.value->empty()) {
      paths.push_back(*item.value);
    }
  }
  if (!format || !IsAudioTargetFormat(*format) || paths.empty()) return std::nullopt;
  return ConvertRequest{std::move(*format), std::move(paths)};
}

}  // namespace

std::optional<ActionRequest> ReadActionRequest(std::string_view url) {
  const auto components = ReadURLComponents(url);
  if (!components || AsciiLower(components->scheme) != kActionURLScheme || !components->host) return std::nullopt;
  const std::string host = AsciiLower(*components->host);
  if (host == "compress") return ReadCompress(components->items);
  if (host == "convert") return ReadConvert(components->items);
  return std::nullopt;
}

std::optional<CompressionOptionsRecord> PresetOptions(std::string_view target) {
  static constexpr std::array<std::pair<std::string_view, double>, 5> kPresets{
      {{"quick", 0}, {"10", 10}, {"20", 20}, {"50", 50}, {"100", 100}}};
  for (const auto& [name, mb] : kPresets) {
    if (name == target) return CompressionOptionsRecord{mb, Resolution::Auto, false};
  }
  return std::nullopt;
}

}  // namespace quillon

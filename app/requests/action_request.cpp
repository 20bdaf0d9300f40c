#include "action_request.h"

#include <utility>

#include "action_url.h"
#include "action_vocabulary.h"
#include "media_kinds.h"

namespace quillon {

namespace {

// The items' values move into the request: a large selection's paths are read once.
std::optional<ActionRequest> ReadCompress(std::vector<QueryItem>& items) {
  // An item without a value still replaces the target, which then reads as invalid.
  std::optional<std::string> target;
  std::vector<std::string> paths;
  for (QueryItem& item : items) {
    if (item.name == kTargetItem) {
      target = item.value;
    } else if (item.name == kPathItem && item.value && item.value->starts_with('/') &&
               IsVideoExtension(PathExtension(*item.value))) {
      paths.push_back(std::move(*item.value));
    }
  }
  const std::optional<CompressTarget> known = target ? ChoiceOf<CompressTarget>(*target) : std::nullopt;
  if (!known || paths.empty()) return std::nullopt;
  return CompressRequest{*known, std::move(paths)};
}

std::optional<ActionRequest> ReadConvert(std::vector<QueryItem>& items) {
  std::optional<std::string> format;
  std::vector<std::string> paths;
  for (QueryItem& item : items) {
    if (item.name == kFormatItem) {
      format = item.value ? std::optional(AsciiLower(*item.value)) : std::nullopt;
    } else if (item.name == kPathItem && item.value && !item.value->empty()) {
      paths.push_back(std::move(*item.value));
    }
  }
  const std::optional<AudioFormat> known = format ? ChoiceOf<AudioFormat>(*format) : std::nullopt;
  if (!known || paths.empty()) return std::nullopt;
  return ConvertRequest{*known, std::move(paths)};
}

}  // namespace

std::optional<ActionRequest> ReadActionRequest(std::string_view url) {
  auto components = ReadURLComponents(url);
  if (!components || AsciiLower(components->scheme) != kActionURLScheme || !components->host) return std::nullopt;
  const std::optional<Operation> operation = ChoiceOf<Operation>(AsciiLower(*components->host));
  if (!operation) return std::nullopt;
  return *operation == Operation::kCompress ? ReadCompress(components->items) : ReadConvert(components->items);
}

std::optional<CompressionOptionsRecord> PresetOptions(CompressTarget target) {
  const std::optional<double> mb = PresetMB(target);
  if (!mb) return std::nullopt;
  return CompressionOptionsRecord{*mb, Resolution::Auto, false};
}

}  // namespace quillon

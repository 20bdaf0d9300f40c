#include "action_request.h"

#include <utility>

#include "action_url.h"
#include "action_vocabulary.h"
#include "media_kinds.h"

namespace quillon {

namespace {

std::optional<ActionRequest> Unreadable(std::string* whyNot, std::string reason) {
  if (whyNot) *whyNot = std::move(reason);
  return std::nullopt;
}

// A word from the URL as a reason shows it: quoted, and cut short, as it may be any length.
std::string Quoted(std::string_view word) {
  constexpr std::size_t kShown = 40;
  return "\"" + std::string(word.substr(0, kShown)) + (word.size() > kShown ? "...\"" : "\"");
}

// Why an option's value reads as no choice: absent, or not one of the words.
std::string OptionReason(std::string_view item, const std::optional<std::string>& value) {
  return value ? "unknown " + std::string(item) + " " + Quoted(*value) : "no " + std::string(item);
}

// The items' values move into the request: a large selection's paths are read once.
std::optional<ActionRequest> ReadCompress(std::vector<QueryItem>& items, std::string* whyNot) {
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
  if (!known) return Unreadable(whyNot, OptionReason(kTargetItem, target));
  if (paths.empty()) return Unreadable(whyNot, "no absolute path of a video");
  return CompressRequest{*known, std::move(paths)};
}

std::optional<ActionRequest> ReadConvert(std::vector<QueryItem>& items, std::string* whyNot) {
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
  if (!known) return Unreadable(whyNot, OptionReason(kFormatItem, format));
  if (paths.empty()) return Unreadable(whyNot, "no path");
  return ConvertRequest{*known, std::move(paths)};
}

}  // namespace

std::optional<ActionRequest> ReadActionRequest(std::string_view url, std::string* whyNot) {
  auto components = ReadURLComponents(url);
  if (!components) return Unreadable(whyNot, "no scheme, or a malformed %-escape");
  if (AsciiLower(components->scheme) != kActionURLScheme) {
    return Unreadable(whyNot, "the scheme " + Quoted(components->scheme) + " is not " + Quoted(kActionURLScheme));
  }
  if (!components->host || components->host->empty()) return Unreadable(whyNot, "no operation");
  const std::optional<Operation> operation = ChoiceOf<Operation>(AsciiLower(*components->host));
  if (!operation) return Unreadable(whyNot, "unknown operation " + Quoted(*components->host));
  return *operation == Operation::kCompress ? ReadCompress(components->items, whyNot)
                                            : ReadConvert(components->items, whyNot);
}

std::optional<CompressionOptionsRecord> PresetOptions(CompressTarget target) {
  const std::optional<double> mb = PresetMB(target);
  if (!mb) return std::nullopt;
  return CompressionOptionsRecord{*mb, Resolution::Auto, false};
}

}  // namespace quillon

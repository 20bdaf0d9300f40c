// Any text as the host's standard input, one action URL per line (a line alone is a
// command-line argument): reading never fails badly, and what a URL asks for reads the
// same once written back by the codec.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "action_request.h"
#include "action_url.h"
#include "launch_arguments.h"
#include "property.h"

namespace {

using namespace quillon;

std::vector<QueryItem> ItemsOf(const ActionRequest& request) {
  std::vector<QueryItem> items;
  if (const auto* compress = std::get_if<CompressRequest>(&request)) {
    items.push_back({std::string(kTargetItem), std::string(WordOf(compress->target))});
    for (const std::string& path : compress->paths) items.push_back({std::string(kPathItem), path});
  } else {
    const auto& convert = std::get<ConvertRequest>(request);
    items.push_back({std::string(kFormatItem), std::string(WordOf(convert.format))});
    for (const std::string& path : convert.paths) items.push_back({std::string(kPathItem), path});
  }
  return items;
}

void CheckURL(std::string_view url) {
  if (const auto components = ReadURLComponents(url)) {
    // Whatever the reader found, the writer's form reads back to the same items. Only
    // operation names are written as hosts, so a host holding a "/" (kept literal, as
    // in paths) need not come back.
    const std::string host = components->host.value_or("");
    const auto again = ReadURLComponents(WriteActionURL(host, components->items));
    QUILLON_REQUIRE(again);
    QUILLON_REQUIRE(again->scheme == kActionURLScheme);
    QUILLON_REQUIRE(again->items == components->items);
    if (host.find('/') == std::string::npos) QUILLON_REQUIRE(again->host == host);
  }

  const auto request = ReadActionRequest(url);
  if (!request) return;
  const bool compress = std::holds_alternative<CompressRequest>(*request);
  if (compress) {
    const auto& target = std::get<CompressRequest>(*request).target;
    // Every target but the custom one names a preset; that one is the dialog's to decide.
    QUILLON_REQUIRE(PresetOptions(target).has_value() == (target != CompressTarget::kCustom));
    for (const std::string& path : std::get<CompressRequest>(*request).paths) QUILLON_REQUIRE(path.starts_with('/'));
  } else {
    for (const std::string& path : std::get<ConvertRequest>(*request).paths) QUILLON_REQUIRE(!path.empty());
  }
  const Operation operation = compress ? Operation::kCompress : Operation::kConvert;
  const auto reread = ReadActionRequest(WriteActionURL(WordOf(operation), ItemsOf(*request)));
  QUILLON_REQUIRE(reread == request);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string rejoined;
  for (const std::string& url : URLsFromLines(std::string(text))) {
    QUILLON_REQUIRE(!url.empty() && url.find('\n') == std::string::npos);
    rejoined += url;
    CheckURL(url);
  }
  // Only the line feeds are dropped.
  std::string withoutFeeds(text);
  std::erase(withoutFeeds, '\n');
  QUILLON_REQUIRE(rejoined == withoutFeeds);
  return 0;
}

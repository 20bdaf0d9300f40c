// Any selection of items with any bytes in their paths, any menu item: what the extension
// hands over reaches the host, through standard input and the instance socket, as the
// same request with the same path bytes in the same order.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "action_dispatch.h"
#include "action_request.h"
#include "launch_arguments.h"
#include "property.h"
#include "url_list_message.h"

using namespace quillon;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const Action& action = AllActions()[provider.ConsumeIntegralInRange<std::size_t>(0, AllActions().size() - 1)];
  std::vector<SelectedItem> selection;
  while (provider.remaining_bytes() > 0 && selection.size() < 32) {
    SelectedItem item;
    item.isFileURL = provider.ConsumeBool();
    item.location = provider.ConsumeRandomLengthString(512);
    // File managers and the command-line front hand over absolute paths only.
    if (item.isFileURL && !item.location.starts_with('/')) item.location.insert(0, 1, '/');
    selection.push_back(std::move(item));
  }

  const DispatchPlan plan = PlanAction(action, selection, "/opt/Quillon.app/Contents/PlugIns/QuillonExtension.appex");
  const std::vector<std::string> paths = PathsForAction(action.operation, selection);
  QUILLON_REQUIRE(plan.handOver.has_value() == !paths.empty());
  if (!plan.handOver) return 0;
  QUILLON_REQUIRE(plan.handOver->hostApplication == "/opt/Quillon.app");

  // The extension writes the URL and a line feed to the host's standard input.
  const std::vector<std::string> fromStdin = URLsFromLines(plan.handOver->actionURL + "\n");
  QUILLON_REQUIRE(fromStdin == std::vector<std::string>{plan.handOver->actionURL});
  // A second start passes its URLs on to the running instance.
  URLListDecoder decoder;
  QUILLON_REQUIRE(decoder.Feed(EncodeURLList(fromStdin)) == URLListDecoder::State::Complete);
  QUILLON_REQUIRE(decoder.urls() == fromStdin);

  const auto request = ReadActionRequest(decoder.urls().front());
  QUILLON_REQUIRE(request.has_value());
  if (action.operation == Operation::kCompress) {
    const auto* compress = std::get_if<CompressRequest>(&*request);
    QUILLON_REQUIRE(compress && WordOf(compress->target) == action.option && compress->paths == paths);
  } else {
    const auto* convert = std::get_if<ConvertRequest>(&*request);
    QUILLON_REQUIRE(convert && WordOf(convert->format) == action.option && convert->paths == paths);
  }
  return 0;
}

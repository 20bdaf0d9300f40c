// Any bytes in any pieces, with lines taken at any moment: the framer gives the lines
// and the tail that one cut at every line feed gives.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "line_framer.h"
#include "property.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::string bytes = provider.ConsumeRandomLengthString(size);

  std::vector<std::string> expected;
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1) {
    expected.push_back(bytes.substr(start, end - start));
  }
  const std::string_view expectedTail = std::string_view(bytes).substr(start);

  quillon::LineFramer framer;
  std::vector<std::string> lines;
  std::size_t fed = 0;
  while (fed < bytes.size()) {
    const std::size_t piece = provider.remaining_bytes() > 0
                                  ? provider.ConsumeIntegralInRange<std::size_t>(0, bytes.size() - fed)
                                  : bytes.size() - fed;
    framer.Append(std::string_view(bytes).substr(fed, piece));
    fed += piece;
    // Sometimes a reader takes only some of the lines before more bytes arrive.
    for (int take = provider.remaining_bytes() > 0 ? provider.ConsumeIntegralInRange<int>(-1, 3) : -1; take != 0;
         --take) {
      auto line = framer.NextLine();
      if (!line) break;
      lines.push_back(std::move(*line));
    }
  }
  while (auto line = framer.NextLine()) lines.push_back(std::move(*line));

  QUILLON_REQUIRE(lines == expected);
  QUILLON_REQUIRE(framer.Tail() == expectedTail);
  QUILLON_REQUIRE(!framer.NextLine());
  return 0;
}

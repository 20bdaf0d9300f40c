// Any bytes from the instance socket, arriving in pieces of any size: the decoder
// decides as it would on the same bytes in one piece, and a message it takes is
// exactly the encoding of the activation token and URLs it hands over.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "property.h"
#include "url_list_message.h"

using quillon::EncodeURLList;
using quillon::URLListDecoder;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  // Piece sizes come from the end of the input, the message from its start.
  const std::string bytes = provider.ConsumeRandomLengthString(size);

  // As the instance server reads: it acts on the first answer that is not NeedMore.
  URLListDecoder pieces;
  std::size_t fed = 0;
  auto state = URLListDecoder::State::NeedMore;
  while (fed < bytes.size() && state == URLListDecoder::State::NeedMore) {
    const std::size_t piece =
        provider.remaining_bytes() > 0 ? provider.ConsumeIntegralInRange<std::size_t>(1, bytes.size() - fed)
                                       : bytes.size() - fed;
    state = pieces.Feed(std::string_view(bytes).substr(fed, piece));
    fed += piece;
  }

  URLListDecoder whole;
  const auto wholeState = whole.Feed(std::string_view(bytes).substr(0, fed));
  if (state == URLListDecoder::State::Complete) {
    // Where the pieces completed, the same prefix completes in one piece.
    QUILLON_REQUIRE(wholeState == URLListDecoder::State::Complete);
    QUILLON_REQUIRE(whole.urls() == pieces.urls());
    QUILLON_REQUIRE(whole.activation() == pieces.activation());
    const std::string encoded = EncodeURLList(pieces.urls(), pieces.activation());
    QUILLON_REQUIRE(bytes.compare(0, encoded.size(), encoded) == 0);
    // A message ends where its last URL ends; the piece that completed it held no more.
    QUILLON_REQUIRE(encoded.size() == fed);
    QUILLON_REQUIRE(pieces.Feed("") == URLListDecoder::State::Complete);
    if (fed < bytes.size()) {
      QUILLON_REQUIRE(pieces.Feed(std::string_view(bytes).substr(fed)) == URLListDecoder::State::Invalid);
    }
  } else {
    QUILLON_REQUIRE(wholeState == state);
  }

  // Whatever the token and the list, their encoding decodes to them, in one piece as
  // in bytes of one: the first two lines make the token, the rest the URLs.
  std::vector<std::string> urls;
  for (std::size_t start = 0; start <= bytes.size();) {
    const std::size_t end = std::min(bytes.find('\n', start), bytes.size());
    urls.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  quillon::ActivationToken activation;
  for (std::string* part : {&activation.startupId, &activation.xdgActivation}) {
    if (urls.empty()) break;
    *part = urls.front();
    urls.erase(urls.begin());
  }
  const std::string message = EncodeURLList(urls, activation);
  URLListDecoder single;
  QUILLON_REQUIRE(single.Feed(message) == URLListDecoder::State::Complete);
  QUILLON_REQUIRE(single.urls() == urls);
  QUILLON_REQUIRE(single.activation() == activation);
  URLListDecoder byteWise;
  for (std::size_t i = 0; i + 1 < message.size(); ++i) {
    QUILLON_REQUIRE(byteWise.Feed(std::string_view(message).substr(i, 1)) == URLListDecoder::State::NeedMore);
  }
  QUILLON_REQUIRE(byteWise.Feed(std::string_view(message).substr(message.size() - 1)) ==
                  URLListDecoder::State::Complete);
  QUILLON_REQUIRE(byteWise.urls() == urls);
  QUILLON_REQUIRE(byteWise.activation() == activation);
  return 0;
}

#pragma once
// The message a second start sends to the running instance: its URLs, in order,
// each framed with its length so that lists of any size and any byte arrive intact.
//   "QLN1" <count: u32 big-endian> { <length: u64 big-endian> <bytes> } * count
// The running instance answers with the single byte kURLListAcknowledgement once
// it has taken the URLs over.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

inline constexpr char kURLListAcknowledgement = 'K';

std::string EncodeURLList(const std::vector<std::string>& urls);

// Reads one message from bytes arriving in pieces of any size.
class URLListDecoder {
 public:
  enum class State { NeedMore, Complete, Invalid };

  // Refuses messages above this size rather than growing without bound.
  static constexpr std::uint64_t kMaxMessageBytes = std::uint64_t{1} << 30;

  State Feed(std::string_view bytes);
  const std::vector<std::string>& urls() const { return urls_; }

 private:
  State Parse();

  std::string buffer_;
  std::size_t offset_ = 0;
  bool headerRead_ = false;
  std::uint32_t expected_ = 0;
  std::uint64_t received_ = 0;
  std::vector<std::string> urls_;
  State state_ = State::NeedMore;
};

}  // namespace quillon

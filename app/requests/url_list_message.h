#pragma once
// The message a second start sends to the running instance: the activation token
// its launcher gave it, then its URLs, in order, each text framed with its length so
// that lists of any size and any byte arrive intact.
//   "QLN2" <startup id> <xdg-activation token> <count: u32 big-endian> { <url> } * count
// where each text is <length: u64 big-endian> <bytes>, an absent token empty.
// The running instance answers with the single byte kURLListAcknowledgement once
// it has taken the URLs over, or kURLListTokenRefusal, taking nothing, when it cannot
// spend the token: the sender then runs on its own, where it can.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "activation_token.h"

namespace quillon {

inline constexpr char kURLListAcknowledgement = 'K';
inline constexpr char kURLListTokenRefusal = 'R';

std::string EncodeURLList(const std::vector<std::string>& urls, const ActivationToken& activation = {});

// Reads one message from bytes arriving in pieces of any size.
class URLListDecoder {
 public:
  enum class State { NeedMore, Complete, Invalid };

  // Refuses messages above this size rather than growing without bound.
  static constexpr std::uint64_t kMaxMessageBytes = std::uint64_t{1} << 30;

  State Feed(std::string_view bytes);
  const std::vector<std::string>& urls() const { return urls_; }
  const ActivationToken& activation() const { return activation_; }

 private:
  State Parse();
  // Reads one framed text at offset_; false while it has not arrived whole.
  bool ReadText(std::string& text, State& failure);

  std::string buffer_;
  std::size_t offset_ = 0;
  int headerTextsRead_ = 0;  // the magic, then the two texts of the token
  bool countRead_ = false;
  std::uint32_t expected_ = 0;
  std::uint64_t received_ = 0;
  ActivationToken activation_;
  std::vector<std::string> urls_;
  State state_ = State::NeedMore;
};

}  // namespace quillon

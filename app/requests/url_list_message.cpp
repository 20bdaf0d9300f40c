/*
 * Builds the hand-over message and reads it back from pieces. Feed adds each piece to one buffer
 * and calls Parse, which resumes at the stage it had reached: headerTextsRead_, countRead_ and the
 * size of urls_ record the progress, and offset_ marks the first byte not yet consumed.
 */
#include "url_list_message.h"

#include <utility>

namespace quillon {

namespace {

constexpr std::string_view kMagic = "QLN2";

// Writes the highest byte first: 258 in 4 bytes becomes 00 00 01 02.
void AppendBigEndian(std::string& out, std::uint64_t value, int bytes) {
  for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

std::uint64_t ReadBigEndian(std::string_view in, int bytes) {
  std::uint64_t value = 0;
  // The cast keeps a byte of 0x80 or more from being sign-extended over the bits already read.
  for (int i = 0; i < bytes; ++i) value = (value << 8) | static_cast<unsigned char>(in[i]);
  return value;
}

void AppendText(std::string& out, std::string_view text) {
  AppendBigEndian(out, text.size(), 8);
  out += text;
}

}  // namespace

std::string EncodeURLList(const std::vector<std::string>& urls, const ActivationToken& activation) {
  std::string message(kMagic);
  AppendText(message, activation.startupId);
  AppendText(message, activation.xdgActivation);
  AppendBigEndian(message, urls.size(), 4);
  for (const std::string& url : urls) AppendText(message, url);
  return message;
}

URLListDecoder::State URLListDecoder::Feed(std::string_view bytes) {
  // After Complete an empty piece changes nothing and further bytes give Invalid; an Invalid
  // decoder stays so.
  if (state_ != State::NeedMore) return state_ == State::Complete && bytes.empty() ? state_ : State::Invalid;
  received_ += bytes.size();
  if (received_ > kMaxMessageBytes) return state_ = State::Invalid;
  buffer_.append(bytes);
  state_ = Parse();
  return state_;
}

// offset_ moves only once the length and the whole text are there, so a short read can be repeated
// from the same place. `failure` keeps the caller's NeedMore unless the length is over the limit.
bool URLListDecoder::ReadText(std::string& text, State& failure) {
  const std::string_view data(buffer_);
  if (data.size() - offset_ < 8) return false;
  const std::uint64_t length = ReadBigEndian(data.substr(offset_), 8);
  // Refused before the length is used, so an impossible text is not waited for and the sums below
  // cannot wrap.
  if (length > kMaxMessageBytes) {
    failure = State::Invalid;
    return false;
  }
  if (data.size() - offset_ - 8 < length) return false;
  text = data.substr(offset_ + 8, length);
  offset_ += 8 + length;
  return true;
}

URLListDecoder::State URLListDecoder::Parse() {
  const std::string_view data(buffer_);
  State failure = State::NeedMore;
  if (headerTextsRead_ == 0) {
    if (data.size() < kMagic.size()) return State::NeedMore;
    if (data.substr(0, kMagic.size()) != kMagic) return State::Invalid;
    offset_ = kMagic.size();
    headerTextsRead_ = 1;
  }
  if (headerTextsRead_ == 1) {
    if (!ReadText(activation_.startupId, failure)) return failure;
    headerTextsRead_ = 2;
  }
  if (headerTextsRead_ == 2) {
    if (!ReadText(activation_.xdgActivation, failure)) return failure;
    headerTextsRead_ = 3;
  }
  if (!countRead_) {
    if (data.size() - offset_ < 4) return State::NeedMore;
    expected_ = static_cast<std::uint32_t>(ReadBigEndian(data.substr(offset_), 4));
    offset_ += 4;
    countRead_ = true;
  }
  // A count of zero skips the loop, and the message is complete without URLs.
  while (urls_.size() < expected_) {
    std::string url;
    if (!ReadText(url, failure)) return failure;
    urls_.push_back(std::move(url));
  }
  if (offset_ != data.size()) return State::Invalid;  // nothing may follow the message
  buffer_.clear();
  buffer_.shrink_to_fit();
  return State::Complete;
}

}  // namespace quillon

#include "url_list_message.h"

namespace quillon {

namespace {

constexpr std::string_view kMagic = "QLN1";

void AppendBigEndian(std::string& out, std::uint64_t value, int bytes) {
  for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

std::uint64_t ReadBigEndian(std::string_view in, int bytes) {
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value = (value << 8) | static_cast<unsigned char>(in[i]);
  return value;
}

}  // namespace

std::string EncodeURLList(const std::vector<std::string>& urls) {
  std::string message(kMagic);
  AppendBigEndian(message, urls.size(), 4);
  for (const std::string& url : urls) {
    AppendBigEndian(message, url.size(), 8);
    message += url;
  }
  return message;
}

URLListDecoder::State URLListDecoder::Feed(std::string_view bytes) {
  if (state_ != State::NeedMore) return state_ == State::Complete && bytes.empty() ? state_ : State::Invalid;
  received_ += bytes.size();
  if (received_ > kMaxMessageBytes) return state_ = State::Invalid;
  buffer_.append(bytes);
  state_ = Parse();
  return state_;
}

URLListDecoder::State URLListDecoder::Parse() {
  const std::string_view data(buffer_);
  if (!headerRead_) {
    if (data.size() < kMagic.size() + 4) return State::NeedMore;
    if (data.substr(0, kMagic.size()) != kMagic) return State::Invalid;
    expected_ = static_cast<std::uint32_t>(ReadBigEndian(data.substr(kMagic.size()), 4));
    offset_ = kMagic.size() + 4;
    headerRead_ = true;
  }
  while (urls_.size() < expected_) {
    if (data.size() - offset_ < 8) return State::NeedMore;
    const std::uint64_t length = ReadBigEndian(data.substr(offset_), 8);
    if (length > kMaxMessageBytes) return State::Invalid;
    if (data.size() - offset_ - 8 < length) return State::NeedMore;
    urls_.emplace_back(data.substr(offset_ + 8, length));
    offset_ += 8 + length;
  }
  if (offset_ != data.size()) return State::Invalid;  // nothing may follow the message
  buffer_.clear();
  buffer_.shrink_to_fit();
  return State::Complete;
}

}  // namespace quillon

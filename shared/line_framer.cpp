/*
 * Lines are cut from one buffer by moving an offset, and the next Append drops what was consumed.
 */
#include "line_framer.h"

namespace quillon {

void LineFramer::Append(std::string_view bytes) {
  if (start_ > 0) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(bytes);
}

std::optional<std::string> LineFramer::NextLine() {
  const size_t end = buffer_.find('\n', start_);
  if (end == std::string::npos) return std::nullopt;
  std::string line = buffer_.substr(start_, end - start_);
  start_ = end + 1;
  return line;
}

// The view points into the buffer, so the next Append may invalidate it.
std::string_view LineFramer::Tail() const { return std::string_view(buffer_).substr(start_); }

}  // namespace quillon

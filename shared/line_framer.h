#pragma once
// Splits a byte stream into lines ended by a line feed, keeping the unfinished tail
// until its line feed arrives.

#include <optional>
#include <string>
#include <string_view>

namespace quillon {

class LineFramer {
 public:
  void Append(std::string_view bytes);
  // The next complete line without its line feed, or none until more bytes arrive.
  std::optional<std::string> NextLine();
  // Bytes after the last line feed; they never form a line on their own.
  std::string_view Tail() const;

 private:
  std::string buffer_;
  size_t start_ = 0;  // consumed prefix, dropped lazily so each append stays cheap
};

}  // namespace quillon

/*
 * Walks the text once, sequence by sequence, rebuilding each code point to check its range, and
 * stops at the first bad byte; empty text passes.
 */
#include "utf8_validation.h"

#include <cstddef>

namespace shrinkmill {

bool IsValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    char32_t codePoint = 0;
    if ((byte & 0xE0) == 0xC0) length = 2, codePoint = byte & 0x1F;
    else if ((byte & 0xF0) == 0xE0) length = 3, codePoint = byte & 0x0F;
    else if ((byte & 0xF8) == 0xF0) length = 4, codePoint = byte & 0x07;
    else return false;
    // Tested before the loop below, so that text[i + k] never reads past the end of the view.
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      codePoint = (codePoint << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values beyond U+10FFFF are not UTF-8.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // The table is indexed by length: C0 80 decodes to 0, below the 0x80 a two-byte form must
    // reach, so it fails.
    if (codePoint < kSmallest[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

}  // namespace shrinkmill

#include "number_text.h"

#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <string>

namespace quillon {
namespace {

// Byte length of the white-space character that starts at `at` in UTF-8 text, 0 when none
// does. White space is Unicode's: tab to carriage return, the Z categories (the no-break
// spaces among them, as a pasted number often carries) and U+0085 (next line).
std::size_t SpaceLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u; };
  const unsigned first = byte(0);
  if (first == ' ' || (first >= '\t' && first <= '\r')) return 1;
  if (first == 0xC2) return byte(1) == 0x85 || byte(1) == 0xA0 ? 2 : 0;
  if (first == 0xE1) return byte(1) == 0x9A && byte(2) == 0x80 ? 3 : 0;  // U+1680
  if (first == 0xE3) return byte(1) == 0x80 && byte(2) == 0x80 ? 3 : 0;  // U+3000
  if (first != 0xE2) return 0;
  const unsigned second = byte(1), third = byte(2);
  if (second == 0x80) {
    // U+2000 to U+200A, U+2028, U+2029, U+202F
    return (third >= 0x80 && third <= 0x8A) || third == 0xA8 || third == 0xA9 || third == 0xAF ? 3 : 0;
  }
  return second == 0x81 && third == 0x9F ? 3 : 0;  // U+205F
}

std::size_t SkipSpace(std::string_view text, std::size_t at) {
  while (const std::size_t length = SpaceLength(text, at)) at += length;
  return at;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

struct Scanned {
  double value = 0;
  std::size_t end = 0;  // offset just past the number; 0 when there is none
};

Scanned Scan(std::string_view text) {
  std::size_t i = SkipSpace(text, 0);
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t mantissa = i;
  std::size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return {};
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    if (j < text.size() && IsDigit(text[j])) {
      while (j < text.size() && IsDigit(text[j])) ++j;
      i = j;
    }
  }
  double value = 0;
  const auto [ptr, ec] = std::from_chars(text.data() + mantissa, text.data() + i, value);
  (void)ptr;
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves the value alone here; an overlong exponent is still a number. Read
    // in the C locale: plain strtod follows LC_NUMERIC and stops at "." under a German one.
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", locale_t{});
    const std::string copy(text.substr(mantissa, i - mantissa));
    value = strtod_l(copy.c_str(), nullptr, cLocale);
  }
  return {negative ? -value : value, i};
}

}  // namespace

double LeadingNumber(std::string_view text) { return Scan(text).value; }

std::optional<double> WholeNumber(std::string_view text) {
  const Scanned scanned = Scan(text);
  if (scanned.end == 0) return std::nullopt;
  if (SkipSpace(text, scanned.end) != text.size()) return std::nullopt;
  return scanned.value;
}

}  // namespace quillon

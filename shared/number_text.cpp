#include "number_text.h"

#include <cstdlib>
#include <charconv>
#include <string>

namespace quillon {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

struct Scanned {
  double value = 0;
  std::size_t end = 0;  // offset just past the number; 0 when there is none
};

Scanned Scan(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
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
    // from_chars leaves the value alone here; an overlong exponent is still a number.
    const std::string copy(text.substr(mantissa, i - mantissa));
    value = std::strtod(copy.c_str(), nullptr);
  }
  return {negative ? -value : value, i};
}

}  // namespace

double LeadingNumber(std::string_view text) { return Scan(text).value; }

std::optional<double> WholeNumber(std::string_view text) {
  const Scanned scanned = Scan(text);
  if (scanned.end == 0) return std::nullopt;
  for (std::size_t i = scanned.end; i < text.size(); ++i) {
    if (!IsSpace(text[i])) return std::nullopt;
  }
  return scanned.value;
}

}  // namespace quillon

#pragma once
// Locale-independent reading of decimal numbers in UTF-8 text.

#include <optional>
#include <string_view>

namespace quillon {

// White space is Unicode's (line breaks and no-break spaces included).

// The number at the start of `text`, after any leading white space: an optional sign, digits
// with an optional "." fraction, an optional exponent. 0 when the text does not start with one
// (so "N/A", "nan" and "inf" read as 0).
double LeadingNumber(std::string_view text);

// The whole text as one such number, white space (line breaks included) allowed around it and
// nothing else; nothing when the text holds anything more or less.
std::optional<double> WholeNumber(std::string_view text);

}  // namespace quillon

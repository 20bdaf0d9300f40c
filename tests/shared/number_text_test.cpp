/*
 * Pins two ways of reading a number from text. LeadingNumber reads as far as a decimal number goes
 * and gives 0 when none starts the text; WholeNumber gives nothing unless white space is all that
 * surrounds the number. The last test repeats both under a locale with a comma separator, then
 * puts the C locale back.
 */
#include "number_text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "test_locale.h"

namespace quillon {
namespace {

// strtod alone would accept "nan" and "inf" and read "0x10" as 16; here all three give 0.
TEST(NumberText, LeadingNumberReadsOnlyADecimalPrefix) {
  const struct {
    const char* text;
    double expected;
  } cases[] = {
      {"12.5", 12.5},   {"  7xyz", 7},    {"\n-3.25e2s", -325}, {"N/A", 0},       {"nan", 0},
      {"inf", 0},       {"0x10", 0},      {"", 0},              {"+4", 4},        {".5", 0.5},
      {"5.", 5},        {"1e", 1},        {"2e+", 2},           {"-", 0},         {"1,5", 1},
      {"1e400", HUGE_VAL},
  };
  for (const auto& c : cases) EXPECT_EQ(LeadingNumber(c.text), c.expected) << c.text;
}

// White space goes by code point: U+00A0 and U+3000 pass, the zero-width U+200B and U+2060 do not.
// A UTF-8 sequence cut short after the number refuses the whole text.
TEST(NumberText, WholeNumberAllowsUnicodeWhiteSpaceAroundItAndNothingElse) {
  const struct {
    const char* text;
    std::optional<double> expected;
  } cases[] = {
      {"20\u00a0", 20},          {"\u00a0\u00a020", 20},      {"\u202f7.5\u2009", 7.5}, {"\u3000" "1\u2028", 1},
      {"\t\v\f\r\n3 ", 3},      {"4\u0085", 4},              {"5\u1680\u205f\u2029", 5}, {"6\u200a", 6},
      {"20\u200b", std::nullopt}, {"20\xc2", std::nullopt},     {"20\xe2\x80", std::nullopt},
      {"20\u00a0MB", std::nullopt}, {"\u00a0", std::nullopt}, {"2\u00a00", std::nullopt}, {"\u2060" "8", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(WholeNumber(c.text), c.expected) << c.text;
}

// A German LC_NUMERIC takes "," as the decimal separator; the program's own formats keep ".".
TEST(NumberText, ReadsTheSameUnderAGermanLocale) {
  ASSERT_TRUE(UseTestLocale(LC_NUMERIC, "de_DE.UTF-8"));
  // Without this check the cases below could pass with the German locale never in force.
  EXPECT_EQ(std::strtod("1,5", nullptr), 1.5) << "the locale reads a comma";
  const struct {
    const char* text;
    double expected;
  } cases[] = {{"1.5e400", HUGE_VAL}, {"-1.5e400", -HUGE_VAL}, {"1.5e-400", 0}, {"2.5", 2.5}, {"1,5", 1}};
  for (const auto& c : cases) EXPECT_EQ(LeadingNumber(c.text), c.expected) << c.text;
  EXPECT_EQ(WholeNumber("1,5"), std::nullopt);
  std::setlocale(LC_NUMERIC, "C");
}

}  // namespace
}  // namespace quillon

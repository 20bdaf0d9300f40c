#include "number_text.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quillon {
namespace {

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

}  // namespace
}  // namespace quillon

/*
 * Feeds a LineFramer in uneven pieces and checks which lines come out and what stays in its tail.
 */
#include "line_framer.h"

#include <gtest/gtest.h>

#include <string>

namespace quillon {
namespace {

TEST(LineFramer, YieldsLinesOnlyOnceTheirLineFeedArrives) {
  LineFramer framer;
  framer.Append("{\"a\":");
  EXPECT_EQ(framer.NextLine(), std::nullopt);
  framer.Append("1}\nsecond\n\nthi");
  EXPECT_EQ(framer.NextLine(), "{\"a\":1}");
  EXPECT_EQ(framer.NextLine(), "second");
  EXPECT_EQ(framer.NextLine(), "");
  EXPECT_EQ(framer.NextLine(), std::nullopt);
  EXPECT_EQ(framer.Tail(), "thi");
  framer.Append("rd\n");
  EXPECT_EQ(framer.NextLine(), "third");
  // The explicit length carries the text past its null byte: 8 bytes of line, the line feed, then
  // 3 of tail.
  framer.Append(std::string_view("nul\0byte\nend", 12));
  EXPECT_EQ(framer.NextLine(), std::string("nul\0byte", 8));
  EXPECT_EQ(framer.NextLine(), std::nullopt);
  EXPECT_EQ(framer.Tail(), "end");
}

}  // namespace
}  // namespace quillon

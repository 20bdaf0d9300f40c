/*
 * Pins the action URL format by writing items with WriteActionURL and reading them back with
 * ReadURLComponents, then by reading hand-written URLs, good and broken.
 */
#include "action_url.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

TEST(ActionURL, PathsWithAnyCharacterComeBackUnchanged) {
  const std::vector<QueryItem> items = {
      {"target", "20"},
      {"path", "/Volumes/Data/clip one & two = three #4 100% a+b.mov"},
      {"path", "/home/me/Fotos/Überraschung 日本.mkv"},
      {"path", "/tmp/line\nfeed?.mp4"},
      {"path", ""},
      {"flag", std::nullopt},
  };
  const std::string url = WriteActionURL("compress", items);
  EXPECT_EQ(url.find(' '), std::string::npos);
  EXPECT_EQ(url.find('+'), std::string::npos) << "a plus must be escaped so no reader takes it for a space";

  // The empty path and the flag without a value must stay distinct: an empty string and nullopt.
  const auto read = ReadURLComponents(url);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->scheme, "quillon");
  EXPECT_EQ(read->host, "compress");
  EXPECT_EQ(read->items, items);
}

TEST(ActionURL, ReadsQueryItemsAsWritten) {
  const auto read = ReadURLComponents("QUILLON://Convert/ignored?format=MP3&path=a+b%20c&x=1=2&bare&#frag");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->scheme, "QUILLON");
  EXPECT_EQ(read->host, "Convert");
  // Both the plus and %20 read as spaces, only the first equals sign splits, so x gets 1=2, and
  // the empty piece after the last ampersand still counts as an item.
  const std::vector<QueryItem> expected = {
      {"format", "MP3"}, {"path", "a+b c"}, {"x", "1=2"}, {"bare", std::nullopt}, {"", std::nullopt}};
  EXPECT_EQ(read->items, expected);
}

TEST(ActionURL, HostAndQueryMayBeAbsent) {
  const auto noQuery = ReadURLComponents("quillon://compress");
  ASSERT_TRUE(noQuery);
  EXPECT_EQ(noQuery->host, "compress");
  EXPECT_TRUE(noQuery->items.empty());

  // Without the two slashes, compress is a path and not a host, yet the query is still read.
  const auto noHost = ReadURLComponents("quillon:compress?target=20");
  ASSERT_TRUE(noHost);
  EXPECT_FALSE(noHost->host);
  EXPECT_EQ(noHost->items.size(), 1u);

  const auto withUserAndPort = ReadURLComponents("quillon://me@compress:80/x?target=10");
  ASSERT_TRUE(withUserAndPort);
  EXPECT_EQ(withUserAndPort->host, "compress");
}

TEST(ActionURL, RejectsTextThatIsNoURLOrHasBrokenEscapes) {
  // In turn: no scheme, an empty one, one starting with a digit, then cut-off or non-hex escapes,
  // in the host too.
  for (const char* bad : {"", "compress?x=1", "://x", "1quillon://x", "quillon://compress?path=%",
                          "quillon://compress?path=%4", "quillon://compress?path=%zz", "quillon://comp%2"}) {
    EXPECT_FALSE(ReadURLComponents(bad)) << bad;
  }
}

}  // namespace
}  // namespace quillon

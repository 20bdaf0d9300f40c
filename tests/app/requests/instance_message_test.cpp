#include <gtest/gtest.h>

#include "launch_arguments.h"
#include "url_list_message.h"

namespace quillon {
namespace {

TEST(LaunchArguments, CommandLineURLsComeFirstThenStdinLines) {
  EXPECT_EQ(ParseLaunchArguments({"quillon://a", std::string(kURLsFromStdinOption), "-platform", "quillon://b"}),
            (LaunchArguments{{"quillon://a", "quillon://b"}, true}));
  EXPECT_EQ(ParseLaunchArguments({}), LaunchArguments{});

  using L = std::vector<std::string>;
  EXPECT_EQ(URLsFromLines("quillon://a\nquillon://b\n"), (L{"quillon://a", "quillon://b"}));
  EXPECT_EQ(URLsFromLines("\n\nquillon://a\n\nquillon://b"), (L{"quillon://a", "quillon://b"}));
  EXPECT_EQ(URLsFromLines(""), L{});
}

TEST(URLListMessage, ArrivesWholeInPiecesOfAnySize) {
  const std::vector<std::string> small = {"quillon://convert?format=mp3&path=/a", "", std::string("nul\0byte", 8)};
  const std::vector<std::string> large = {"quillon://a", std::string(3'000'000, 'x'), "quillon://b"};
  const std::pair<const std::vector<std::string>*, std::size_t> cases[] = {
      {&small, 1}, {&small, 5}, {&large, 4096}, {&large, 65536}, {&large, 10'000'000}};
  for (const auto& [urls, piece] : cases) {
    const std::string message = EncodeURLList(*urls);
    URLListDecoder decoder;
    auto state = URLListDecoder::State::NeedMore;
    for (std::size_t at = 0; at < message.size(); at += piece) {
      ASSERT_EQ(state, URLListDecoder::State::NeedMore) << piece;
      state = decoder.Feed(std::string_view(message).substr(at, piece));
    }
    ASSERT_EQ(state, URLListDecoder::State::Complete) << piece;
    EXPECT_EQ(decoder.urls(), *urls) << piece;
  }

  URLListDecoder empty;
  EXPECT_EQ(empty.Feed(EncodeURLList({})), URLListDecoder::State::Complete);
  EXPECT_TRUE(empty.urls().empty());
}

TEST(URLListMessage, RefusesWhatIsNotOneMessage) {
  const std::string good = EncodeURLList({"quillon://a"});
  std::string wrongMagic = good;
  wrongMagic[0] = 'X';
  std::string hugeLength = EncodeURLList({"a"});
  hugeLength.replace(8, 8, std::string("\x7f\xff\xff\xff\xff\xff\xff\xff", 8));
  for (const std::string& bad : {wrongMagic, good + "trailing", hugeLength}) {
    URLListDecoder decoder;
    EXPECT_EQ(decoder.Feed(bad), URLListDecoder::State::Invalid);
  }
}

}  // namespace
}  // namespace quillon

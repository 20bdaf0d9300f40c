/*
 * Checks the two ways URLs enter the program as text, launch arguments and newline-separated
 * lines, and the message that carries a URL list with an activation token. The message tests
 * encode with EncodeURLList, then feed the bytes to a fresh URLListDecoder and compare its state
 * and contents. Malformed messages must end as Invalid.
 */
#include <gtest/gtest.h>

#include "launch_arguments.h"
#include "url_list_message.h"

namespace quillon {
namespace {

TEST(LaunchArguments, CommandLineURLsComeFirstThenStdinLines) {
  // The stdin option only sets the flag, and "-platform" is dropped; neither stops the URL after
  // it from being collected.
  EXPECT_EQ(ParseLaunchArguments({"quillon://a", std::string(kURLsFromStdinOption), "-platform", "quillon://b"}),
            (LaunchArguments{{"quillon://a", "quillon://b"}, true}));
  EXPECT_EQ(ParseLaunchArguments({}), LaunchArguments{});

  using L = std::vector<std::string>;
  EXPECT_EQ(URLsFromLines("quillon://a\nquillon://b\n"), (L{"quillon://a", "quillon://b"}));
  // Blank lines yield no entry, and the last line counts even without a newline.
  EXPECT_EQ(URLsFromLines("\n\nquillon://a\n\nquillon://b"), (L{"quillon://a", "quillon://b"}));
  EXPECT_EQ(URLsFromLines(""), L{});
  EXPECT_EQ(URLsFromLines("\n\n"), L{});
  EXPECT_EQ(URLsFromLines("quillon://a\n\n"), L{"quillon://a"});
  EXPECT_EQ(URLsFromLines("quillon://a"), L{"quillon://a"});
}

TEST(URLListMessage, ArrivesWholeInPiecesOfAnySize) {
  // The explicit length 8 keeps the bytes after the NUL, which a plain literal would lose.
  const std::vector<std::string> small = {"quillon://convert?format=mp3&path=/a", "", std::string("nul\0byte", 8)};
  const std::vector<std::string> large = {"quillon://a", std::string(3'000'000, 'x'), "quillon://b"};
  const std::vector<std::string> none;
  const ActivationToken both{"files-1234_TIME5678", "wl-token:1"};
  const ActivationToken waylandOnly{"", std::string("odd \0\n\"bytes", 12)};
  struct Case {
    const std::vector<std::string>* urls;
    ActivationToken activation;
    std::size_t piece;
  };
  // One-byte pieces split every length field; 10'000'000 exceeds the whole message, so it arrives
  // in a single Feed.
  const Case cases[] = {{&small, {}, 1},        {&small, both, 1},         {&small, waylandOnly, 5},
                        {&none, both, 3},       {&none, {}, 64},           {&large, both, 4096},
                        {&large, {}, 65536},    {&large, waylandOnly, 10'000'000}};
  for (const auto& [urls, activation, piece] : cases) {
    const std::string message = EncodeURLList(*urls, activation);
    URLListDecoder decoder;
    auto state = URLListDecoder::State::NeedMore;
    for (std::size_t at = 0; at < message.size(); at += piece) {
      // Checked before each piece, so completing before the last one fails.
      ASSERT_EQ(state, URLListDecoder::State::NeedMore) << piece;
      state = decoder.Feed(std::string_view(message).substr(at, piece));
    }
    ASSERT_EQ(state, URLListDecoder::State::Complete) << piece;
    EXPECT_EQ(decoder.urls(), *urls) << piece;
    EXPECT_EQ(decoder.activation(), activation) << piece;
  }
}

TEST(URLListMessage, RefusesWhatIsNotOneMessage) {
  const std::string good = EncodeURLList({"quillon://a"}, {"id", "token"});
  std::string wrongMagic = good;
  wrongMagic[0] = 'X';
  // The message of an older instance, without a token: never read as one with.
  const std::string older = std::string("QLN1\0\0\0\x01", 8) + std::string("\0\0\0\0\0\0\0\x0b", 8) + "quillon://a";
  // A length of 2^63 - 1, most significant byte first.
  const std::string huge("\x7f\xff\xff\xff\xff\xff\xff\xff", 8);
  std::string hugeToken = EncodeURLList({"a"});
  // Bytes 4 to 11, right after the four-byte magic, hold the first text's length.
  hugeToken.replace(4, 8, huge);
  std::string hugeURL = EncodeURLList({"a"});
  // 4 + 8 + 8 + 4 = 24, where the first URL's length starts.
  hugeURL.replace(24, 8, huge);  // after the magic, two empty texts and the count
  for (const std::string& bad : {wrongMagic, older, good + "trailing", hugeToken, hugeURL}) {
    URLListDecoder decoder;
    EXPECT_EQ(decoder.Feed(bad), URLListDecoder::State::Invalid);
  }
}

}  // namespace
}  // namespace quillon

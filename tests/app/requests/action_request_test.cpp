/*
 * Runs ReadActionRequest over tables of URLs and compares the request it returns, or the reason it
 * gives for returning none, with each row's expectation. Most URLs are patterns that ActionURLText
 * expands first, so a bad pattern throws before the reader under test sees it. The tables fix the
 * reader's rules on letter case, repeated items, escapes and dropped paths. Two smaller tests
 * cover the options behind each compression preset and the pattern expander itself.
 */
#include "action_request.h"

#include <gtest/gtest.h>

#include "action_url_fixtures.h"
#include "documented_forms.h"

namespace quillon {
namespace {

using testing::ActionURLText;

// An empty `expected` means the URL must give no request. Otherwise the whole request is compared,
// so the word and the path list, with its order and duplicates, must match.
struct RequestCase {
  std::string url;
  std::optional<ActionRequest> expected;
};

// Scheme and operation match in any letter case, but item names and target words only as the
// vocabulary writes them: {COMPRESS} is read, {Quick} and {TARGET} are not. A repeated target
// counts by its last occurrence, so {10} then {100} gives k100, and a last one without a value
// leaves no request even after a valid {20}.
TEST(ActionRequest, ReadsCompressRequests) {
  using P = std::vector<std::string>;
  // Escapes are decoded after the query is split: "%26" becomes an "&" inside the path instead of
  // starting a new item, and "+" stays a plus. A path given twice is kept twice.
  const RequestCase cases[] = {
      {ActionURLText("quillon://{compress}?{target}={20}&{path}=%2Fa%2Fclip.mov"),
       CompressRequest{CompressTarget::k20, P{"/a/clip.mov"}}},
      {ActionURLText("QUILLON://{COMPRESS}?{path}=/a/b.MOV&{target}={quick}"),
       CompressRequest{CompressTarget::kQuick, P{"/a/b.MOV"}}},
      {ActionURLText("quillon://{compress}?{target}={custom}&{path}=/x.mkv&{path}=/x.mkv"),
       CompressRequest{CompressTarget::kCustom, P{"/x.mkv", "/x.mkv"}}},
      {ActionURLText("quillon://{compress}?{path}=/a%20b%26c+d.mp4&{target}={10}&{target}={100}"),
       CompressRequest{CompressTarget::k100, P{"/a b&c+d.mp4"}}},
      // Relative paths, non-videos and valueless items are dropped; the rest keep their order.
      {ActionURLText(
           "quillon://{compress}?{target}={50}&{path}=rel.mov&{path}=/s.mp3&{path}&{path}=/1.webm&{path}=/2.avi"),
       CompressRequest{CompressTarget::k50, P{"/1.webm", "/2.avi"}}},
      {ActionURLText("quillon://{compress}?{target}={20}&{Path}=/a.mov&{path}=/b.m4v"),
       CompressRequest{CompressTarget::k20, P{"/b.m4v"}}},
      {ActionURLText("quillon://{compress}?{target}={Quick}&{path}=/a.mov"), std::nullopt},
      {ActionURLText("quillon://{compress}?{target}={CUSTOM}&{path}=/a.mov"), std::nullopt},
      {ActionURLText("quillon://{compress}?{TARGET}={20}&{path}=/a.mov"), std::nullopt},
      {ActionURLText("quillon://{compress}?{target}={20}&{path}=/a.mov&{target}"), std::nullopt},
      {ActionURLText("quillon://{compress}?{target}=&{path}=/a.mov"), std::nullopt},
      {ActionURLText("quillon://{compress}?{target}=30&{path}=/a.mov"), std::nullopt},
      {ActionURLText("quillon://{compress}?{target}={20}&{path}=rel.mov&{path}=/b.mp3"), std::nullopt},
      {ActionURLText("quillon://{compress}?{target}={20}"), std::nullopt},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(ReadActionRequest(url), expected) << url;
}

// Looser than compressing: the format word matches in any letter case, and relative paths, names
// with a leading dash and any extension pass through. Only empty or valueless paths are dropped,
// and a request needs at least one left. The last format wins here too, so "ogg" followed by {Wav}
// gives kWAV, while item names still need their exact case.
TEST(ActionRequest, ReadsConvertRequests) {
  using P = std::vector<std::string>;
  const RequestCase cases[] = {
      {ActionURLText("quillon://{convert}?{format}={mp3}&{path}=/a/b.wav"),
       ConvertRequest{AudioFormat::kMP3, P{"/a/b.wav"}}},
      {ActionURLText("quillon://{Convert}?{format}={M4A}&{path}=rel/x.txt&{path}=-dash&{path}=rel/x.txt"),
       ConvertRequest{AudioFormat::kM4A, P{"rel/x.txt", "-dash", "rel/x.txt"}}},
      {ActionURLText("quillon://{convert}?{path}=/a%0Ab.flac&{format}=ogg&{format}={Wav}&{path}=&{path}"),
       ConvertRequest{AudioFormat::kWAV, P{"/a\nb.flac"}}},
      {ActionURLText("quillon://{convert}?{format}=flac&{path}=/a.wav"), std::nullopt},
      {ActionURLText("quillon://{convert}?{format}={mp3}&{path}="), std::nullopt},
      {ActionURLText("quillon://{convert}?{format}={mp3}&{format}&{path}=/a.wav"), std::nullopt},
      {ActionURLText("quillon://{convert}?{Format}={mp3}&{path}=/a.wav"), std::nullopt},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(ReadActionRequest(url), expected) << url;
}

// The README's forms, as literals: a word renamed in the vocabulary fails here.
TEST(ActionRequest, ReadsTheDocumentedForms) {
  using P = std::vector<std::string>;
  EXPECT_EQ(ReadActionRequest(documented::kCompressURL),
            ActionRequest(CompressRequest{CompressTarget::k20, P{"/home/me/clip.mov", "/home/me/My Film.mkv"}}));
  EXPECT_EQ(ReadActionRequest(documented::kConvertURL),
            ActionRequest(ConvertRequest{AudioFormat::kMP3, P{"/home/me/song.wav"}}));
}

TEST(ActionRequest, IgnoresURLsOfOtherShapes) {
  // The range-for deduces one element type for the braced list, so plain literals are wrapped in
  // std::string to match what ActionURLText returns.
  for (const std::string& url : {std::string(), ActionURLText("quillon://{compress}"),
                                 ActionURLText("quillon://resize?{target}={20}&{path}=/a.mov"),
                                 ActionURLText("quillon:{compress}?{target}={20}&{path}=/a.mov"),
                                 std::string("file:///a.mov"),
                                 ActionURLText("http://{compress}?{target}={20}&{path}=/a.mov"),
                                 ActionURLText("quillon://{compress}?{target}={20}&{path}=/a%2.mov"),
                                 ActionURLText("quillon://?{target}={20}&{path}=/a.mov")}) {
    EXPECT_FALSE(ReadActionRequest(url)) << url;
  }
}

// The log says why a URL was dropped: the first thing wrong with it, in the order it is read.
TEST(ActionRequest, SaysWhyAURLCarriesNoRequest) {
  // An unknown operation is quoted up to 40 characters and then cut: 100 x's appear in the reason
  // as 40 x's and "...".
  const std::string longWord(100, 'x');
  // A last target without a value reads as "no {target}", not as an unknown one. The format is
  // quoted in lower case, so FLAC is reported as "flac", because it is matched without regard to
  // case.
  const struct {
    std::string url;
    std::string reason;
  } cases[] = {
      {"", "no scheme, or a malformed %-escape"},
      {ActionURLText("quillon://{compress}?{target}={20}&{path}=/a%2.mov"), "no scheme, or a malformed %-escape"},
      {ActionURLText("http://{compress}?{target}={20}&{path}=/a.mov"), "the scheme \"http\" is not \"quillon\""},
      {ActionURLText("quillon:{compress}?{target}={20}&{path}=/a.mov"), "no operation"},
      {ActionURLText("quillon://?{target}={20}&{path}=/a.mov"), "no operation"},
      {ActionURLText("quillon://resize?{target}={20}&{path}=/a.mov"), "unknown operation \"resize\""},
      {"quillon://" + longWord, "unknown operation \"" + longWord.substr(0, 40) + "...\""},
      {ActionURLText("quillon://{compress}?{path}=/a.mov"), ActionURLText("no {target}")},
      {ActionURLText("quillon://{compress}?{target}={20}&{path}=/a.mov&{target}"), ActionURLText("no {target}")},
      {ActionURLText("quillon://{compress}?{target}=30&{path}=/a.mov&{path}=b.mov"),
       ActionURLText("unknown {target} \"30\"")},
      {ActionURLText("quillon://{compress}?{target}={20}&{path}=rel.mov&{path}=/b.mp3"),
       "no absolute path of a video"},
      {ActionURLText("quillon://{convert}?{format}=FLAC&{path}=/a.wav"), ActionURLText("unknown {format} \"flac\"")},
      {ActionURLText("quillon://{convert}?{path}=/a.wav"), ActionURLText("no {format}")},
      {ActionURLText("quillon://{convert}?{format}={mp3}&{path}="), "no path"},
  };
  for (const auto& c : cases) {
    // Fresh for each row, so a reason left by an earlier URL cannot pass for this one's.
    std::string whyNot;
    EXPECT_FALSE(ReadActionRequest(c.url, &whyNot)) << c.url;
    EXPECT_EQ(whyNot, c.reason) << c.url;
  }
  // On success the caller's string is left as it was, so it means something only when no request
  // came back.
  std::string untouched = "unchanged";
  EXPECT_TRUE(ReadActionRequest(ActionURLText("quillon://{convert}?{format}={mp3}&{path}=/a.wav"), &untouched));
  EXPECT_EQ(untouched, "unchanged");
}

TEST(ActionRequest, PresetTargetsMapToRecords) {
  // The number is the first field of the record; the other two are the same for every preset.
  // kCustom has no preset, so its result must be empty.
  const std::pair<CompressTarget, double> presets[] = {
      {CompressTarget::kQuick, 0}, {CompressTarget::k10, 10}, {CompressTarget::k20, 20},
      {CompressTarget::k50, 50},   {CompressTarget::k100, 100},
  };
  for (const auto& [target, mb] : presets) {
    EXPECT_EQ(PresetOptions(target), (CompressionOptionsRecord{mb, Resolution::Auto, false})) << mb;
  }
  EXPECT_FALSE(PresetOptions(CompressTarget::kCustom));
}

// The tests' own URL patterns: a misspelt word or an open brace stops the test that wrote it.
TEST(ActionURLText, RefusesWordsItDoesNotKnowAndOpenBraces) {
  // In "{target}={20" the first word expands and the search for the second closing brace then
  // fails. "{}" has its brace but matches no name in the table, so it throws as an unknown word.
  for (const char* pattern : {"quillon://{compres}?{target}={20}", "quillon://{compress}?{target}={}",
                              "quillon://{compress}?{target}={20", "quillon://{compress}?{target"}) {
    EXPECT_THROW(ActionURLText(pattern), std::invalid_argument) << pattern;
  }
}

}  // namespace
}  // namespace quillon

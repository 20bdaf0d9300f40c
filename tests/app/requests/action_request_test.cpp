#include "action_request.h"

#include <gtest/gtest.h>

namespace quillon {
namespace {

struct RequestCase {
  const char* url;
  std::optional<ActionRequest> expected;
};

TEST(ActionRequest, ReadsCompressRequests) {
  using P = std::vector<std::string>;
  const RequestCase cases[] = {
      {"quillon://compress?target=20&path=%2Fa%2Fclip.mov", CompressRequest{"20", P{"/a/clip.mov"}}},
      {"QUILLON://COMPRESS?path=/a/b.MOV&target=quick", CompressRequest{"quick", P{"/a/b.MOV"}}},
      {"quillon://compress?target=custom&path=/x.mkv&path=/x.mkv", CompressRequest{"custom", P{"/x.mkv", "/x.mkv"}}},
      {"quillon://compress?path=/a%20b%26c+d.mp4&target=10&target=100",
       CompressRequest{"100", P{"/a b&c+d.mp4"}}},
      // Relative paths, non-videos and valueless items are dropped; the rest keep their order.
      {"quillon://compress?target=50&path=rel.mov&path=/s.mp3&path&path=/1.webm&path=/2.avi",
       CompressRequest{"50", P{"/1.webm", "/2.avi"}}},
      {"quillon://compress?target=20&Path=/a.mov&path=/b.m4v", CompressRequest{"20", P{"/b.m4v"}}},
      {"quillon://compress?target=Quick&path=/a.mov", std::nullopt},
      {"quillon://compress?target=CUSTOM&path=/a.mov", std::nullopt},
      {"quillon://compress?TARGET=20&path=/a.mov", std::nullopt},
      {"quillon://compress?target=20&path=/a.mov&target", std::nullopt},
      {"quillon://compress?target=&path=/a.mov", std::nullopt},
      {"quillon://compress?target=30&path=/a.mov", std::nullopt},
      {"quillon://compress?target=20&path=rel.mov&path=/b.mp3", std::nullopt},
      {"quillon://compress?target=20", std::nullopt},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(ReadActionRequest(url), expected) << url;
}

TEST(ActionRequest, ReadsConvertRequests) {
  using P = std::vector<std::string>;
  const RequestCase cases[] = {
      {"quillon://convert?format=mp3&path=/a/b.wav", ConvertRequest{"mp3", P{"/a/b.wav"}}},
      {"quillon://Convert?format=M4A&path=rel/x.txt&path=-dash&path=rel/x.txt",
       ConvertRequest{"m4a", P{"rel/x.txt", "-dash", "rel/x.txt"}}},
      {"quillon://convert?path=/a%0Ab.flac&format=ogg&format=Wav&path=&path", ConvertRequest{"wav", P{"/a\nb.flac"}}},
      {"quillon://convert?format=flac&path=/a.wav", std::nullopt},
      {"quillon://convert?format=mp3&path=", std::nullopt},
      {"quillon://convert?format=mp3&format&path=/a.wav", std::nullopt},
      {"quillon://convert?Format=mp3&path=/a.wav", std::nullopt},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(ReadActionRequest(url), expected) << url;
}

TEST(ActionRequest, IgnoresURLsOfOtherShapes) {
  for (const char* url : {"", "quillon://compress", "quillon://resize?target=20&path=/a.mov",
                          "quillon:compress?target=20&path=/a.mov", "file:///a.mov", "http://compress?target=20&path=/a.mov",
                          "quillon://compress?target=20&path=/a%2.mov", "quillon://?target=20&path=/a.mov"}) {
    EXPECT_FALSE(ReadActionRequest(url)) << url;
  }
}

TEST(ActionRequest, PresetTargetsMapToRecords) {
  const std::pair<const char*, double> presets[] = {{"quick", 0}, {"10", 10}, {"20", 20}, {"50", 50}, {"100", 100}};
  for (const auto& [target, mb] : presets) {
    EXPECT_EQ(PresetOptions(target), (CompressionOptionsRecord{mb, Resolution::Auto, false})) << target;
  }
  EXPECT_FALSE(PresetOptions("custom"));
  EXPECT_FALSE(PresetOptions("Quick"));
}

}  // namespace
}  // namespace quillon

#pragma once
// Action URLs as the tests write them, with the shared words in braces, so that the tests
// follow the one definition: "quillon://{compress}?{target}={20}&{path}=/a.mov". A word in
// capitals ("{COMPRESS}") or with a capital first ("{Quick}") stands for the word so written.
// A word the table does not know, or a brace left open, throws: the test fails at once rather
// than testing a URL it did not mean.

#include <cctype>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "action_vocabulary.h"

namespace quillon::testing {

inline std::string ActionURLText(std::string_view pattern) {
  const std::pair<std::string_view, std::string_view> words[] = {
      {"compress", WordOf(Operation::kCompress)},
      {"convert", WordOf(Operation::kConvert)},
      {"target", kTargetItem},
      {"format", kFormatItem},
      {"path", kPathItem},
      {"quick", WordOf(CompressTarget::kQuick)},
      {"10", WordOf(CompressTarget::k10)},
      {"20", WordOf(CompressTarget::k20)},
      {"50", WordOf(CompressTarget::k50)},
      {"100", WordOf(CompressTarget::k100)},
      {"custom", WordOf(CompressTarget::kCustom)},
      {"mp3", WordOf(AudioFormat::kMP3)},
      {"m4a", WordOf(AudioFormat::kM4A)},
      {"wav", WordOf(AudioFormat::kWAV)},
  };
  const auto lower = [](std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  std::string url;
  std::size_t at = 0;
  for (std::size_t open; (open = pattern.find('{', at)) != std::string_view::npos;) {
    const std::size_t close = pattern.find('}', open);
    if (close == std::string_view::npos) {
      throw std::invalid_argument("no \"}\" after \"{\" in " + std::string(pattern));
    }
    const std::string_view written = pattern.substr(open + 1, close - open - 1);
    url.append(pattern.substr(at, open - at));
    std::string word;
    for (const auto& [name, shared] : words) {
      if (name == lower(std::string(written))) word = shared;
    }
    if (word.empty()) {
      throw std::invalid_argument("no word {" + std::string(written) + "} in " + std::string(pattern));
    }
    const bool capitals = written.size() > 1 && std::isupper(static_cast<unsigned char>(written[1]));
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (i < written.size() && std::isupper(static_cast<unsigned char>(written[i]))) {
        word[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[i])));
      }
      if (capitals) word[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[i])));
    }
    url += word;
    at = close + 1;
  }
  url.append(pattern.substr(at));
  return url;
}

}  // namespace quillon::testing

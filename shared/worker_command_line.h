#pragma once
// The worker's command line as the host writes it and the worker reads it:
// <MB, or 0 for a quick re-encode> <resolution> <audio> <files...>. The choices and their
// words are spelled here alone; a word reads back only exactly as written.

#include <optional>
#include <string_view>

#include "word_table.h"

namespace quillon {

enum class Resolution { Auto, Original, P1080, P720 };

// In the order the options dialog offers them.
template <>
inline constexpr WordTable<Resolution, 4> kWords<Resolution>{{
    {Resolution::Auto, "auto"},   {Resolution::Original, "original"},
    {Resolution::P1080, "1080"}, {Resolution::P720, "720"},
}};

inline constexpr std::string_view kKeepAudioWord = "keep";
inline constexpr std::string_view kMuteWord = "mute";

constexpr std::string_view AudioWord(bool mute) { return mute ? kMuteWord : kKeepAudioWord; }

// true for the mute word, false for the keep word.
constexpr std::optional<bool> ReadMute(std::string_view word) {
  if (word == kKeepAudioWord) return false;
  if (word == kMuteWord) return true;
  return std::nullopt;
}

}  // namespace quillon

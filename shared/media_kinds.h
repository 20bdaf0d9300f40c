#pragma once
// File kinds that Quillon offers actions for. A file's kind is decided by its
// name alone: the lower-cased text after the last "." of its last component.

#include <array>
#include <string>
#include <string_view>

namespace quillon {

inline constexpr std::array<std::string_view, 6> kVideoExtensions{"mp4", "mov", "m4v", "mkv", "webm", "avi"};
inline constexpr std::array<std::string_view, 10> kAudioExtensions{"mp3", "m4a", "aac", "wav", "flac",
                                                                   "ogg", "oga", "opus", "aif", "aiff"};

std::string AsciiLower(std::string_view text);

// Last component of a path, ignoring trailing slashes ("/a/b.mov/" gives "b.mov").
std::string_view LastPathComponent(std::string_view path);

// Lower-cased text after the last "." of the last component; empty when there is none.
std::string PathExtension(std::string_view path);

bool IsVideoExtension(std::string_view lowerExtension);
bool IsAudioExtension(std::string_view lowerExtension);

}  // namespace quillon

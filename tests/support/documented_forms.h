#pragma once
// The wire contracts as the README shows them, byte for byte. Tests on each side pin these
// literals beside the tests that build from the shared word tables, so that renaming a word
// in a table fails here even where both sides follow the table.

#include <string_view>

namespace quillon::documented {

// Choosing "Under 20 MB" for two videos, and "MP3" for a song.
inline constexpr std::string_view kCompressURL =
    "quillon://compress?target=20&path=/home/me/clip.mov&path=/home/me/My%20Film.mkv";
inline constexpr std::string_view kConvertURL = "quillon://convert?format=mp3&path=/home/me/song.wav";

// The worker's command line, words separated by single spaces.
inline constexpr std::string_view kPresetCommandLine = "Shrinkmill 20 auto keep /home/me/clip.mov";
inline constexpr std::string_view kCustomCommandLine = "Shrinkmill 12.5 720 mute /home/me/a.mov /home/me/b.mkv";

// One event of each type as the worker writes it, each a line with its line feed.
inline constexpr std::string_view kStateEvent =
    "{\"detail\":\"Reading video\u2026\",\"index\":0,\"name\":\"clip.mov\",\"total\":1,\"type\":\"state\"}\n";
inline constexpr std::string_view kProgressEvent = "{\"fraction\":0.5,\"index\":0,\"total\":1,\"type\":\"progress\"}\n";
inline constexpr std::string_view kSuccessEvent =
    "{\"input\":\"/home/me/clip.mov\",\"name\":\"clip.mov\",\"originalBytes\":48000000,"
    "\"output\":\"/home/me/clip_under-20MB.mp4\",\"outputBytes\":19500000,"
    "\"outputPercentEncoded\":\"/home/me/clip_under-20MB.mp4\",\"type\":\"success\"}\n";
inline constexpr std::string_view kSkippedEvent =
    "{\"detail\":\"Already below the size limit. Original kept.\",\"input\":\"/home/me/clip.mov\","
    "\"name\":\"clip.mov\",\"originalBytes\":48000000,\"type\":\"skipped\"}\n";
inline constexpr std::string_view kErrorEvent =
    "{\"detail\":\"Cannot read this video. The file may be damaged or unsupported.\","
    "\"input\":\"/home/me/clip.mov\",\"name\":\"clip.mov\",\"originalBytes\":48000000,\"type\":\"error\"}\n";
inline constexpr std::string_view kCancelledEvent =
    "{\"detail\":\"Cancelled. Original kept.\",\"input\":\"/home/me/clip.mov\",\"name\":\"clip.mov\","
    "\"originalBytes\":48000000,\"type\":\"cancelled\"}\n";
inline constexpr std::string_view kFinishedEvent =
    "{\"cancelled\":0,\"failures\":0,\"skips\":0,\"successes\":1,\"type\":\"finished\"}\n";

}  // namespace quillon::documented

#pragma once
// What an input holds, read from ffprobe's JSON description.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "child_process.h"

namespace shrinkmill {

struct MediaFacts {
  std::string name;
  std::uint64_t inputBytes = 0;
  double duration = 0;       // the whole file's; see InputDuration
  double videoDuration = 0;  // the video stream's own, 0 when not known
  nlohmann::json videoStream;
  std::string videoIndex;
  bool hasAudio = false;
  int width = 0;   // as displayed: exchanged with height for a quarter-turn rotation
  int height = 0;
  double sar = 1.0;
  double sarDeviation = 0;
  bool hdr = false;
  // HDR tagged by its transfer alone: the tone mapping needs primaries and a matrix, so BT.2020
  // (the only ones HDR video uses) stands in for the missing ones.
  bool assumeBt2020Primaries = false;
  bool assumeBt2020Matrix = false;
  bool compatible = false;
};

// Size of the item at `path`, 0 when its attributes cannot be read.
std::uint64_t FileBytes(const std::string& path);

// Lenient reading of a member: a number as it is, a string by its leading number, else 0.
double ReadNumber(const nlohmann::json& object, const char* member);
int ReadInt(const nlohmann::json& object, const char* member);  // truncated toward zero, clamped
bool ReadFlag(const nlohmann::json& object, const char* member);
bool MemberEquals(const nlohmann::json& object, const char* member, std::string_view text);

// ffprobe's description of `mediaPath` as a JSON object, or nothing.
std::optional<nlohmann::json> Probe(ChildRunner& runner, const std::string& ffprobePath, const std::string& mediaPath);

// The first video stream that is not an attached picture; nothing when there is none.
// The result points into the description, so a temporary one is refused.
const nlohmann::json* Video(const nlohmann::json& description);
const nlohmann::json* Video(const std::optional<nlohmann::json>& description);
const nlohmann::json* Video(nlohmann::json&&) = delete;
const nlohmann::json* Video(std::optional<nlohmann::json>&&) = delete;

// The "duration" of the description's "format" object; 0 without a description.
double FormatDuration(const std::optional<nlohmann::json>& description);

bool IsUsableDuration(double seconds);

// A stream's own duration: its "duration" member, else a Matroska "DURATION" tag
// ("HH:MM:SS.fraction"); 0 when neither gives one.
double StreamDuration(const nlohmann::json& stream);

// The format's duration; when the container has none (WebM and Matroska written live or to a
// pipe), the video stream's. 0 when neither is known.
double InputDuration(const std::optional<nlohmann::json>& description, const nlohmann::json* videoStream);

// Seconds from the first packet to the end of the last, over all streams and over the video
// stream alone: the length of a file that states none.
struct PacketSpans {
  double whole = 0;
  double video = 0;
};
std::optional<PacketSpans> MeasurePackets(ChildRunner& runner, const std::string& ffprobePath,
                                          const std::string& mediaPath, const std::string& videoIndex);

bool IsReadable(const nlohmann::json* videoStream, double duration, std::uint64_t inputBytes);

// Facts of a readable input. `duration` is its length as stated (InputDuration) or measured
// (MeasurePackets); the video's own comes from the description alone (StreamDuration).
// `extension` is the lower-cased extension of the input's name.
MediaFacts DeriveMediaFacts(const nlohmann::json& description, const nlohmann::json& videoStream, double duration,
                            std::string name, std::uint64_t inputBytes, const std::string& extension);

// The length the output must have: the video's own when the output holds no audio and the
// input's audio may run longer, else the whole input's.
double ExpectedOutputDuration(const MediaFacts& facts, bool keepAudio);

}  // namespace shrinkmill

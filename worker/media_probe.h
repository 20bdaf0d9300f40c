#pragma once
// What an input holds, read from ffprobe's JSON description.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "child_process.h"

namespace shrinkmill {

struct MediaFacts {
  std::uint64_t inputBytes = 0;
  double duration = 0;  // how long the output plays: OutputDuration
  // The output holds the video alone and the video starts well after the file: the output starts
  // at its first picture instead of holding that picture still from the file's start.
  bool startAtVideo = false;
  // The streams' own average rates: as stated, else measured from their packets where asked
  // (ReadMediaFacts); 0 when neither tells.
  double videoBitRate = 0;
  double audioBitRate = 0;  // the first audio stream's, the one an output keeps
  std::string videoCodec;   // ffprobe's codec names: "h264", "vp9", ...
  std::string audioCodec;   // the first audio stream's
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

// When a stream plays, in its input's own times; NaN where not known.
struct TimeSpan {
  double start = std::numeric_limits<double>::quiet_NaN();
  double end = std::numeric_limits<double>::quiet_NaN();
  double Length() const;  // 0 unless both ends are known
};

// When the streams an output may take from its input play.
struct StreamTimes {
  double fileStart = 0;  // the earliest stream's start, which ffmpeg makes the output's zero
  double statedDuration = 0;  // the container's; Matroska and MP4 count it from zero, others from fileStart
  bool hasAudio = false;
  TimeSpan video;
  TimeSpan audio;  // the first audio stream's, the one an output keeps
};

// The times the description states. A Matroska "DURATION" tag ("HH:MM:SS.fraction", perhaps
// "DURATION-eng") is where its stream ends; a "duration" member is a stream's length.
StreamTimes StatedTimes(const nlohmann::json& description, const nlohmann::json& videoStream);

// From the first packet to the end of the last, over all streams, the video stream and the
// first audio stream, with the bytes of the two streams' packets.
struct PacketSpans {
  TimeSpan whole;
  TimeSpan video;
  TimeSpan audio;
  std::uint64_t videoPackets = 0;
  std::uint64_t videoBytes = 0;
  std::uint64_t audioBytes = 0;
};
std::optional<PacketSpans> MeasurePackets(ChildRunner& runner, const std::string& ffprobePath,
                                          const std::string& mediaPath, const std::string& videoIndex,
                                          const std::string& audioIndex = {});
StreamTimes MeasuredTimes(const PacketSpans& packets, bool hasAudio);

// A stream's average rate from its packets: their bytes over the time they span; 0 when unknown.
double MeasuredRate(std::uint64_t bytes, const TimeSpan& span);

// Whether an output that holds the video alone starts at its first picture (see MediaFacts).
bool StartsAtVideo(const StreamTimes& times, bool keepAudio);

// How long the output plays: from its first stream's start (the file's, or the video's when it
// starts at it) to its last stream's end, the container's duration where it agrees with them.
// Nothing when the times do not tell and the packets must be read.
std::optional<double> OutputDuration(const StreamTimes& times, bool keepAudio);

// A format that holds one picture (a PNG or JPEG, whatever the file is called).
bool IsPictureFormat(const nlohmann::json& description);

bool IsReadable(const nlohmann::json* videoStream, double duration, std::uint64_t inputBytes);

// Facts of a readable input. `duration` is its output's length (OutputDuration).
// `extension` is the lower-cased extension of the input's name.
MediaFacts DeriveMediaFacts(const nlohmann::json& description, const nlohmann::json& videoStream, double duration,
                            std::uint64_t inputBytes, const std::string& extension);

// Probes an input and derives its facts for an output with or without its sound, reading its
// packets (once) only when its description does not tell the output's length, or, with
// `ownRates`, the rate of a stream the output takes. Nothing when the input is unreadable.
std::optional<MediaFacts> ReadMediaFacts(ChildRunner& runner, const std::string& ffprobePath,
                                         const std::string& inputPath, std::uint64_t inputBytes, bool keepAudio,
                                         bool ownRates = false);

}  // namespace shrinkmill

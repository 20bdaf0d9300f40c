/*
 * Runs ffprobe on a media file and derives the facts that compression is planned from.
 * ReadMediaFacts leads the way: the JSON description gives the video stream and its stated times,
 * and OutputDuration works out how long the output will last. Where the description leaves the
 * duration or a bit rate open, one pass over the file's packets measures it, and measured times go
 * through the same OutputDuration. The stream pointers handed around point into the parsed
 * description, which has to outlive them.
 */
#include "media_probe.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <sys/stat.h>

#include "media_kinds.h"
#include "number_text.h"
#include "worker_paths.h"

namespace shrinkmill {

using nlohmann::json;

// Zero stands for an empty file and for one that stat cannot reach; IsReadable and ReadMediaFacts
// refuse both alike.
std::uint64_t FileBytes(const std::string& path) {
  struct stat attributes {};
  if (stat(path.c_str(), &attributes) != 0) return 0;
  return static_cast<std::uint64_t>(attributes.st_size);
}

namespace {

// ffprobe writes some numbers as JSON numbers and others as strings, such as "duration": "12.5",
// so both are read. Null, arrays and objects count as 0.
double NumberValue(const json& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) return quillon::LeadingNumber(value.get_ref<const std::string&>());
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  return 0;
}

const json* Member(const json& object, const char* member) {
  if (!object.is_object()) return nullptr;
  const auto found = object.find(member);
  return found == object.end() ? nullptr : &*found;
}

const json& Streams(const json& description) {
  // The result is a reference, so the empty list has to outlive the call. With it, callers can
  // loop without checking whether there are streams.
  static const json kNone = json::array();
  const json* streams = Member(description, "streams");
  return streams && streams->is_array() ? *streams : kNone;
}

int ClampToInt(double value) {
  // Casting NaN or a value outside int's range is undefined behaviour, so these cases are settled
  // before the cast. The cast itself drops the fraction: 29.97 becomes 29.
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (value <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

}  // namespace

// An absent member and a real zero both read as 0. Where the difference matters, as for a start
// time, KnownNumber is used.
double ReadNumber(const json& object, const char* member) {
  const json* value = Member(object, member);
  if (!value) return 0;
  return NumberValue(*value);
}

int ReadInt(const json& object, const char* member) { return ClampToInt(ReadNumber(object, member)); }

bool ReadFlag(const json& object, const char* member) { return ReadNumber(object, member) != 0; }

bool MemberEquals(const json& object, const char* member, std::string_view text) {
  const json* value = Member(object, member);
  return value && value->is_string() && value->get_ref<const std::string&>() == text;
}

std::optional<json> Probe(ChildRunner& runner, const std::string& ffprobePath, const std::string& mediaPath) {
  int status = 0;
  const auto output = runner.Run(
      ffprobePath, {"-v", "error", "-show_streams", "-show_format", "-of", "json", ToolPathArgument(mediaPath)}, status,
      {});
  if (status != 0 || !output || output->empty()) return std::nullopt;
  json description = json::parse(*output, nullptr, /*allow_exceptions=*/false);
  // With exceptions off, a syntax error yields a discarded value, which is not an object either,
  // so this one test covers broken JSON and JSON of another shape.
  if (!description.is_object()) return std::nullopt;
  return description;
}

const json* Video(const std::optional<json>& description) { return description ? Video(*description) : nullptr; }

const json* Video(const json& description) {
  for (const json& stream : Streams(description)) {
    if (!MemberEquals(stream, "codec_type", "video")) continue;
    // Cover art is listed as a video stream flagged attached_pic. Skipping it keeps a song with a
    // cover from passing as a video, and finds the real video when the cover comes first.
    const json* disposition = Member(stream, "disposition");
    if (disposition && ReadFlag(*disposition, "attached_pic")) continue;
    return &stream;
  }
  return nullptr;
}

double FormatDuration(const std::optional<json>& description) {
  if (!description) return 0;
  const json* format = Member(*description, "format");
  return format ? ReadNumber(*format, "duration") : 0;
}

// NaN fails the first comparison and infinity the second test.
bool IsUsableDuration(double seconds) { return seconds > 0 && std::isfinite(seconds); }

namespace {

// Zero is a valid start time, so it cannot also mean "not stated". NaN can, and std::isfinite
// sorts it out later.
constexpr double kUnknown = std::numeric_limits<double>::quiet_NaN();

// Times closer than this are one instant to a viewer: a few frames.
constexpr double kSameInstant = 0.1;

// A member's number, NaN when it is absent or holds none ("N/A").
double KnownNumber(const json& object, const char* member) {
  const json* value = Member(object, member);
  if (!value) return kUnknown;
  if (value->is_number()) return value->get<double>();
  if (!value->is_string()) return kUnknown;
  const std::string& text = value->get_ref<const std::string&>();
  const auto first = text.find_first_not_of(" \t\n\r");
  if (first == std::string::npos) return kUnknown;
  const char c = text[first];
  if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.')) return kUnknown;
  return quillon::LeadingNumber(text);
}

// "HH:MM:SS.fraction" of a Matroska DURATION tag; 0 when there is none.
double DurationTag(const json& stream) {
  // "00:01:30.500" gives 0 * 3600 + 1 * 60 + 30.5 = 90.5 seconds. A tag without two colons, or one
  // that gives no usable time, is passed over for the next.
  const json* tags = Member(stream, "tags");
  if (!tags || !tags->is_object()) return 0;
  for (const auto& [key, value] : tags->items()) {
    // Matroska tags may carry a language: "DURATION-eng".
    if (!key.starts_with("DURATION") || !value.is_string()) continue;
    const std::string& text = value.get_ref<const std::string&>();
    const auto first = text.find(':');
    const auto second = first == std::string::npos ? first : text.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string_view view(text);
    const double seconds = quillon::LeadingNumber(view.substr(0, first)) * 3600 +
                           quillon::LeadingNumber(view.substr(first + 1, second - first - 1)) * 60 +
                           quillon::LeadingNumber(view.substr(second + 1));
    if (IsUsableDuration(seconds)) return seconds;
  }
  return 0;
}

TimeSpan StatedSpan(const json& stream, double fileStart) {
  TimeSpan span;
  span.start = KnownNumber(stream, "start_time");
  // A stream that states no start is taken to begin with the file, so its length is still counted
  // from a known point.
  if (!std::isfinite(span.start)) span.start = fileStart;
  if (const double length = ReadNumber(stream, "duration"); IsUsableDuration(length)) {
    span.end = span.start + length;
  } else if (const double end = DurationTag(stream); end > span.start) {
    // The tag is taken as the time at which the stream ends, not as a length. With a start of 2, a
    // "duration" of 10 ends the span at 12, while a tag of ten seconds ends it at 10. With
    // neither, the end keeps its default.
    span.end = end;
  }
  return span;
}

std::string CodecName(const json& stream) {
  const json* name = Member(stream, "codec_name");
  return name && name->is_string() ? name->get<std::string>() : std::string();
}

// DeriveMediaFacts also takes its audio rate from the first audio stream, so a rate measured for
// this one fills the right gap.
const json* FirstAudio(const json& description) {
  for (const json& stream : Streams(description)) {
    if (MemberEquals(stream, "codec_type", "audio")) return &stream;
  }
  return nullptr;
}

}  // namespace

// An unknown or reversed span has length 0, so callers need only test for a length above zero.
double TimeSpan::Length() const {
  return std::isfinite(start) && std::isfinite(end) && end > start ? end - start : 0;
}

StreamTimes StatedTimes(const json& description, const json& videoStream) {
  StreamTimes times;
  const json* format = Member(description, "format");
  if (format) {
    // Has to come before the StatedSpan calls below, which fall back on fileStart. Without a known
    // start, fileStart keeps its default.
    if (const double start = KnownNumber(*format, "start_time"); std::isfinite(start)) times.fileStart = start;
    times.statedDuration = ReadNumber(*format, "duration");
  }
  times.video = StatedSpan(videoStream, times.fileStart);
  if (const json* audio = FirstAudio(description)) {
    times.hasAudio = true;
    times.audio = StatedSpan(*audio, times.fileStart);
  }
  return times;
}

std::optional<PacketSpans> MeasurePackets(ChildRunner& runner, const std::string& ffprobePath,
                                          const std::string& mediaPath, const std::string& videoIndex,
                                          const std::string& audioIndex) {
  struct Span {
    // The ends start out reversed, so the first packet sets both. Packets may come out of display
    // order, such as 0, 0.12, 0.04, hence the minimum and maximum. With no packets the end stays
    // below the start and Times gives an empty span.
    double start = std::numeric_limits<double>::infinity();
    double end = -std::numeric_limits<double>::infinity();
    void Add(double from, double to) { start = std::min(start, from), end = std::max(end, to); }
    TimeSpan Times() const { return end > start ? TimeSpan{start, end} : TimeSpan{}; }
  } whole, video, audio;
  std::uint64_t videoPackets = 0, videoBytes = 0, audioBytes = 0;
  // A line per packet, "stream_index,pts_time,duration_time,size" (ffprobe's own order), read as
  // it comes so that a long file never sits in memory.
  int status = 0;
  runner.Run(ffprobePath,
             {"-v", "error", "-show_entries", "packet=stream_index,pts_time,duration_time,size", "-of", "csv=p=0",
              ToolPathArgument(mediaPath)},
             status, [&](std::string_view line) {
               // "0,1.500,0.040,1200" is a packet of stream 0 that runs from 1.5 to 1.54 seconds
               // and holds 1200 bytes. A line with fewer than two commas is dropped; one without a
               // size counts as 0 bytes.
               const auto first = line.find(',');
               const auto second = first == std::string_view::npos ? first : line.find(',', first + 1);
               if (second == std::string_view::npos) return;
               const auto third = line.find(',', second + 1);
               // No packet holds a gigabyte; a size read as more is not one.
               const double size = third == std::string_view::npos
                                       ? 0
                                       : std::clamp(quillon::LeadingNumber(line.substr(third + 1)), 0.0, 1e9);
               const auto bytes = static_cast<std::uint64_t>(size);
               // Compared as text with the indexes the caller passes, which are plain decimal
               // numbers. An empty audioIndex means no audio, and the checks on it keep an empty
               // first field from matching.
               const std::string_view stream = line.substr(0, first);
               // A packet without a time still holds its bytes.
               if (stream == videoIndex) videoBytes += bytes;
               else if (!audioIndex.empty() && stream == audioIndex) audioBytes += bytes;
               const std::string_view time = line.substr(first + 1, second - first - 1);
               if (time.empty() || !(std::isdigit(static_cast<unsigned char>(time[0])) || time[0] == '-')) return;
               const double pts = quillon::LeadingNumber(time);
               const double end = pts + std::max(quillon::LeadingNumber(line.substr(second + 1)), 0.0);
               whole.Add(pts, end);
               // Counts only packets that have a time, so the caller's minimum of two means two
               // pictures placed in time.
               if (stream == videoIndex) video.Add(pts, end), ++videoPackets;
               else if (!audioIndex.empty() && stream == audioIndex) audio.Add(pts, end);
             });
  // A failed run may have stopped partway, and its spans would be too short, so what was gathered
  // is dropped.
  if (status != 0) return std::nullopt;
  return PacketSpans{whole.Times(), video.Times(), audio.Times(), videoPackets, videoBytes, audioBytes};
}

// Bits per second: 1,500,000 bytes over 10 seconds give 1,200,000. A span without length gives 0,
// which callers read as unknown, and avoids a division by zero.
double MeasuredRate(std::uint64_t bytes, const TimeSpan& span) {
  const double seconds = span.Length();
  return seconds > 0 ? static_cast<double>(bytes) * 8 / seconds : 0;
}

// statedDuration is left at its default, so the container's figure does not carry over into
// measured times.
StreamTimes MeasuredTimes(const PacketSpans& packets, bool hasAudio) {
  StreamTimes times;
  times.fileStart = std::isfinite(packets.whole.start) ? packets.whole.start : 0;
  times.hasAudio = hasAudio;
  times.video = packets.video;
  times.audio = packets.audio;
  return times;
}

// Without sound, a wait before the first picture has nothing to play. In a file that starts at 0,
// video from 1.5 makes the output begin there; video from 0.05 is within one instant and changes
// nothing.
bool StartsAtVideo(const StreamTimes& times, bool keepAudio) {
  const bool videoAlone = !(keepAudio && times.hasAudio);
  return videoAlone && std::isfinite(times.video.start) && times.video.start - times.fileStart > kSameInstant;
}

// Take a file from 0 whose video ends at 10 and audio at 12, with a container duration of 12.04.
// Keeping the audio, the span is 12, close enough to return 12.04. Dropping it, the span is 10,
// too far from 12.04, so 10 is returned.
std::optional<double> OutputDuration(const StreamTimes& times, bool keepAudio) {
  const bool withAudio = keepAudio && times.hasAudio;
  const double start = StartsAtVideo(times, keepAudio) ? times.video.start : times.fileStart;
  const bool endsKnown = std::isfinite(times.video.end) && (!withAudio || std::isfinite(times.audio.end));
  if (endsKnown) {
    const double end = withAudio ? std::max(times.video.end, times.audio.end) : times.video.end;
    const double span = end - start;
    // Equal to the streams' span (a file that starts at zero, or a format that counts from its
    // start): the container's figure, as it always was.
    if (IsUsableDuration(times.statedDuration) && std::fabs(times.statedDuration - span) <= kSameInstant) {
      return times.statedDuration;
    }
    if (IsUsableDuration(span)) return span;
    // Known ends that give no usable span are not papered over with the container's figure; the
    // caller may still measure the packets.
    return std::nullopt;
  }
  // A stream's end not stated, in a file that starts at zero: the container's duration is the
  // whole file's, which an output with its sound (or without any to drop) lasts; failing that,
  // the video's own.
  if (std::fabs(times.fileStart) > kSameInstant) return std::nullopt;
  // When the output drops a sound track the file has, the container's duration may be that of the
  // sound, so it is not used. The empty result sends ReadMediaFacts to the packets.
  if ((withAudio || !times.hasAudio) && IsUsableDuration(times.statedDuration)) return times.statedDuration;
  // Reached with a known video end only when the audio is kept and its end is missing, since
  // otherwise endsKnown would have held.
  if (!IsUsableDuration(times.statedDuration) && times.video.Length() > 0) return times.video.Length();
  return std::nullopt;
}

bool IsPictureFormat(const json& description) {
  const json* format = Member(description, "format");
  const json* name = format ? Member(*format, "format_name") : nullptr;
  // An unnamed format does not count as a picture, so its packets may still be read for a
  // duration.
  if (!name || !name->is_string()) return false;
  // ffmpeg's picture readers: "image2" for a named picture file, "<codec>_pipe" for one it
  // recognised by its content (png_pipe, jpeg_pipe, webp_pipe, ...).
  const std::string& text = name->get_ref<const std::string&>();
  return text == "image2" || text == "image2pipe" || text.ends_with("_pipe");
}

bool IsReadable(const json* videoStream, double duration, std::uint64_t inputBytes) {
  return videoStream && IsUsableDuration(duration) && inputBytes != 0;
}

MediaFacts DeriveMediaFacts(const json& description, const json& videoStream, double duration,
                            std::uint64_t inputBytes, const std::string& extension) {
  MediaFacts facts;
  facts.inputBytes = inputBytes;
  facts.duration = duration;
  // A missing or negative rate becomes 0, the mark for "unknown" that ReadMediaFacts tests before
  // it measures.
  facts.videoBitRate = std::max(ReadNumber(videoStream, "bit_rate"), 0.0);
  facts.videoCodec = CodecName(videoStream);

  bool audioAllAac = true;
  for (const json& stream : Streams(description)) {
    if (!MemberEquals(stream, "codec_type", "audio")) continue;
    // Rate and codec come from the first audio stream, so hasAudio may be set only after this
    // check. The AAC test below covers every audio stream; with none it stays true, and a silent
    // H.264 MP4 counts as compatible.
    if (!facts.hasAudio) {
      facts.audioBitRate = std::max(ReadNumber(stream, "bit_rate"), 0.0);
      facts.audioCodec = CodecName(stream);
    }
    facts.hasAudio = true;
    if (!MemberEquals(stream, "codec_name", "aac")) audioAllAac = false;
  }

  facts.width = ReadInt(videoStream, "width");
  facts.height = ReadInt(videoStream, "height");
  if (const json* sideData = Member(videoStream, "side_data_list"); sideData && sideData->is_array()) {
    for (const json& element : *sideData) {
      const double rotation = std::fabs(ReadNumber(element, "rotation"));
      // True for quarter turns, within one degree: -90 and 270 both leave 90 after fabs and fmod,
      // while 0 and 180 leave 0. Width and height then become those of the picture as shown. The
      // break keeps a second entry from swapping them back.
      if (std::fabs(std::fmod(rotation, 180.0) - 90.0) < 1.0) {
        std::swap(facts.width, facts.height);
        break;
      }
    }
  }

  facts.sar = 1.0;
  if (const json* ratio = Member(videoStream, "sample_aspect_ratio"); ratio && ratio->is_string()) {
    const std::string& text = ratio->get_ref<const std::string&>();
    const auto colon = text.find(':');
    // Exactly one colon is accepted: "4:3" gives 1.333. Other shapes, and a denominator of 0, keep
    // the square 1.0 set above.
    if (colon != std::string::npos && text.find(':', colon + 1) == std::string::npos) {
      const double denominator = quillon::LeadingNumber(std::string_view(text).substr(colon + 1));
      if (denominator > 0) facts.sar = quillon::LeadingNumber(std::string_view(text).substr(0, colon)) / denominator;
    }
  }
  // "0:1" gives a ratio of 0, which describes no pixel shape, so it counts as no deviation rather
  // than as 1.0.
  facts.sarDeviation = (!std::isfinite(facts.sar) || !(facts.sar > 0)) ? 0 : std::fabs(facts.sar - 1.0);

  // The transfer names of PQ and HLG, the two HDR curves. The colour assumptions below are made
  // only for these, and only where the stream names no primaries or matrix of its own.
  facts.hdr = MemberEquals(videoStream, "color_transfer", "smpte2084") ||
              MemberEquals(videoStream, "color_transfer", "arib-std-b67");
  if (facts.hdr) {
    const auto unspecified = [&](const char* member) {
      return !Member(videoStream, member) || MemberEquals(videoStream, member, "unknown") ||
             MemberEquals(videoStream, member, "unspecified") || MemberEquals(videoStream, member, "reserved");
    };
    facts.assumeBt2020Primaries = unspecified("color_primaries");
    facts.assumeBt2020Matrix = unspecified("color_space");
  }
  facts.compatible = (extension == "mp4" || extension == "m4v") && MemberEquals(videoStream, "codec_name", "h264") &&
                     audioAllAac;

  // Read the same way as the index given to MeasurePackets; a stream that states none becomes "0".
  facts.videoIndex = std::to_string(ReadInt(videoStream, "index"));
  return facts;
}

std::optional<MediaFacts> ReadMediaFacts(ChildRunner& runner, const std::string& ffprobePath,
                                         const std::string& inputPath, std::uint64_t inputBytes, bool keepAudio,
                                         bool ownRates) {
  const auto description = Probe(runner, ffprobePath, inputPath);
  const json* videoStream = Video(description);
  if (!videoStream || inputBytes == 0) return std::nullopt;
  const json* audio = FirstAudio(*description);
  std::optional<PacketSpans> packets;
  bool packetsRead = false;
  // Reading the packets goes through the whole file, so it happens at most once, and both uses
  // below share the result. The flag is set after a failure too, which keeps a failed read from
  // being repeated.
  const auto readPackets = [&] {
    if (!packetsRead) {
      packets = MeasurePackets(runner, ffprobePath, inputPath, std::to_string(ReadInt(*videoStream, "index")),
                               audio ? std::to_string(ReadInt(*audio, "index")) : std::string());
    }
    packetsRead = true;
  };
  StreamTimes times = StatedTimes(*description, *videoStream);
  std::optional<double> duration = OutputDuration(times, keepAudio);
  // What the description leaves open, the packets tell, but only of a moving picture: a photo
  // called clip.mp4 has one frame and no length.
  if (!duration && !IsPictureFormat(*description)) {
    readPackets();
    if (packets && packets->videoPackets >= 2) {
      // Replaces the stated times altogether, since StartsAtVideo uses them again below and has to
      // agree with the duration. Whether there is audio still comes from the description.
      times = MeasuredTimes(*packets, times.hasAudio);
      duration = OutputDuration(times, keepAudio);
    }
  }
  // Also ends the read for pictures, for files with fewer than two timed video packets and for
  // failed packet reads, which all leave the duration empty.
  if (!duration || !IsReadable(videoStream, *duration, inputBytes)) return std::nullopt;
  MediaFacts facts =
      DeriveMediaFacts(*description, *videoStream, *duration, inputBytes, quillon::PathExtension(inputPath));
  facts.startAtVideo = StartsAtVideo(times, keepAudio);
  // Matroska and WebM state no rate per stream; their packets do.
  const bool audioUnknown = keepAudio && facts.hasAudio && !(facts.audioBitRate > 0);
  // Callers that do not need the streams' own rates pass false and are spared this read. A rate
  // that was stated is kept; one that cannot be measured either stays 0.
  if (ownRates && (!(facts.videoBitRate > 0) || audioUnknown)) {
    readPackets();
    if (packets) {
      if (!(facts.videoBitRate > 0)) facts.videoBitRate = MeasuredRate(packets->videoBytes, packets->video);
      if (audioUnknown) facts.audioBitRate = MeasuredRate(packets->audioBytes, packets->audio);
    }
  }
  return facts;
}

}  // namespace shrinkmill

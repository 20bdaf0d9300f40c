#include "media_probe.h"

#include <cmath>
#include <limits>
#include <sys/stat.h>

#include <number_text.h>
#include "worker_paths.h"

namespace shrinkmill {

using nlohmann::json;

std::uint64_t FileBytes(const std::string& path) {
  struct stat attributes {};
  if (stat(path.c_str(), &attributes) != 0) return 0;
  return static_cast<std::uint64_t>(attributes.st_size);
}

namespace {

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
  static const json kNone = json::array();
  const json* streams = Member(description, "streams");
  return streams && streams->is_array() ? *streams : kNone;
}

int ClampToInt(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (value <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

}  // namespace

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
  if (!description.is_object()) return std::nullopt;
  return description;
}

const json* Video(const std::optional<json>& description) { return description ? Video(*description) : nullptr; }

const json* Video(const json& description) {
  for (const json& stream : Streams(description)) {
    if (!MemberEquals(stream, "codec_type", "video")) continue;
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

bool IsReadable(const json* videoStream, double duration, std::uint64_t inputBytes) {
  return videoStream && duration > 0 && std::isfinite(duration) && inputBytes != 0;
}

MediaFacts DeriveMediaFacts(const json& description, const json& videoStream, std::string name,
                            std::uint64_t inputBytes, const std::string& extension) {
  MediaFacts facts;
  facts.name = std::move(name);
  facts.inputBytes = inputBytes;
  facts.duration = FormatDuration(description);
  facts.videoStream = videoStream;

  bool audioAllAac = true;
  for (const json& stream : Streams(description)) {
    if (!MemberEquals(stream, "codec_type", "audio")) continue;
    facts.hasAudio = true;
    if (!MemberEquals(stream, "codec_name", "aac")) audioAllAac = false;
  }

  facts.width = ReadInt(videoStream, "width");
  facts.height = ReadInt(videoStream, "height");
  if (const json* sideData = Member(videoStream, "side_data_list"); sideData && sideData->is_array()) {
    for (const json& element : *sideData) {
      const double rotation = std::fabs(ReadNumber(element, "rotation"));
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
    if (colon != std::string::npos && text.find(':', colon + 1) == std::string::npos) {
      const double denominator = quillon::LeadingNumber(std::string_view(text).substr(colon + 1));
      if (denominator > 0) facts.sar = quillon::LeadingNumber(std::string_view(text).substr(0, colon)) / denominator;
    }
  }
  facts.sarDeviation = (!std::isfinite(facts.sar) || !(facts.sar > 0)) ? 0 : std::fabs(facts.sar - 1.0);

  facts.hdr = MemberEquals(videoStream, "color_transfer", "smpte2084") ||
              MemberEquals(videoStream, "color_transfer", "arib-std-b67");
  facts.compatible = (extension == "mp4" || extension == "m4v") && MemberEquals(videoStream, "codec_name", "h264") &&
                     audioAllAac;

  facts.videoIndex = std::to_string(ReadInt(videoStream, "index"));
  return facts;
}

}  // namespace shrinkmill

#include "hardware_encoder.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>

#include "size_plan.h"

namespace shrinkmill {

namespace {

// The peak that the encoder may reach and the window it averages over: close enough to the rate
// that a clip's size follows it, loose enough for motion.
constexpr double kPeakShare = 1.25;
constexpr double kBufferSeconds = 2;

// ffmpeg's name of the VA-API device that the upload filter uses.
constexpr std::string_view kVaapiDeviceName = "quillon";

std::optional<HardwareApi> ApiOfWord(std::string_view word) {
  if (word == "vaapi") return HardwareApi::kVaapi;
  if (word == "nvenc") return HardwareApi::kNvenc;
  if (word == "qsv") return HardwareApi::kQsv;
  return std::nullopt;
}

}  // namespace

std::string_view EncoderName(HardwareApi api) {
  switch (api) {
    case HardwareApi::kVaapi: return "h264_vaapi";
    case HardwareApi::kNvenc: return "h264_nvenc";
    case HardwareApi::kQsv: return "h264_qsv";
  }
  return {};
}

HardwareChoice ReadHardwareChoice(const char* value) {
  if (!value || !*value) return {};
  if (const auto api = ApiOfWord(value)) return {.search = true, .only = api};
  return {.search = false, .only = {}};
}

HardwareDevices FindHardwareDevices(const std::string& devFolder) {
  namespace fs = std::filesystem;
  HardwareDevices devices;
  std::error_code error;
  for (fs::directory_iterator entry(devFolder + "/dri", error), end; !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename();
    if (name.starts_with("renderD")) devices.renderNodes.push_back(entry->path());
  }
  // renderD128 first: the kernel numbers the nodes in the order it found the chips.
  std::sort(devices.renderNodes.begin(), devices.renderNodes.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  devices.nvidia = fs::exists(devFolder + "/nvidiactl", error);
  return devices;
}

std::vector<HardwareEncoder> HardwareCandidates(const HardwareChoice& choice, const HardwareDevices& devices) {
  std::vector<HardwareEncoder> candidates;
  if (!choice.search) return candidates;
  const auto wanted = [&](HardwareApi api) { return !choice.only || *choice.only == api; };
  if (wanted(HardwareApi::kVaapi)) {
    for (const std::string& node : devices.renderNodes) candidates.push_back({HardwareApi::kVaapi, node});
  }
  if (wanted(HardwareApi::kNvenc) && (devices.nvidia || choice.only)) candidates.push_back({HardwareApi::kNvenc, {}});
  if (wanted(HardwareApi::kQsv) && (!devices.renderNodes.empty() || choice.only)) {
    candidates.push_back({HardwareApi::kQsv, {}});
  }
  return candidates;
}

std::string UploadFilter(const HardwareEncoder& encoder) {
  return encoder.api == HardwareApi::kVaapi ? ",format=nv12,hwupload" : "";
}

std::string_view EncoderPixelFormat(const HardwareEncoder& encoder) {
  switch (encoder.api) {
    case HardwareApi::kVaapi: return "vaapi";
    case HardwareApi::kNvenc: return "yuv420p";
    // The encoder uploads frames from memory itself; nv12 is the 4:2:0 layout it takes.
    case HardwareApi::kQsv: return "nv12";
  }
  return {};
}

std::vector<std::string> HardwareArguments(const HardwareEncoder& encoder, double videoRate) {
  // From the rate as "-b:v" states it.
  const double rate = std::round(videoRate);
  const std::string peak = RateText(rate * kPeakShare);
  const std::string buffer = RateText(rate * kBufferSeconds);
  switch (encoder.api) {
    case HardwareApi::kVaapi:
      // Global options, valid anywhere on the line; kept here so that every encoder's arguments
      // sit in one place.
      return {"-init_hw_device", std::string("vaapi=").append(kVaapiDeviceName).append(":").append(encoder.device),
              "-filter_hw_device", std::string(kVaapiDeviceName), "-rc_mode", "VBR", "-maxrate", peak, "-bufsize",
              buffer};
    case HardwareApi::kNvenc:
      return {"-rc", "vbr", "-maxrate", peak, "-bufsize", buffer};
    case HardwareApi::kQsv:
      // A peak above the rate makes Quick Sync choose its variable rate control.
      return {"-maxrate", peak, "-bufsize", buffer};
  }
  return {};
}

std::vector<std::string> TestEncodeArguments(const HardwareEncoder& encoder) {
  constexpr double kTestRate = 1000000;
  std::vector<std::string> arguments{"-hide_banner", "-loglevel", "error", "-nostdin", "-f", "lavfi", "-i",
                                     "color=size=256x144:rate=30:duration=0.1", "-vf", "setsar=1" + UploadFilter(encoder),
                                     "-c:v", std::string(EncoderName(encoder.api)), "-b:v", RateText(kTestRate),
                                     "-pix_fmt", std::string(EncoderPixelFormat(encoder))};
  const std::vector<std::string> own = HardwareArguments(encoder, kTestRate);
  arguments.insert(arguments.end(), own.begin(), own.end());
  arguments.insert(arguments.end(), {"-f", "null", "-"});
  return arguments;
}

HardwareSearch HardwareSearch::Found(std::optional<HardwareEncoder> encoder) {
  HardwareSearch search;
  search.done_ = true;
  search.found_ = std::move(encoder);
  return search;
}

const HardwareEncoder* HardwareSearch::Find(ChildRunner& runner, const std::string& ffmpegPath) {
  if (!done_) {
    done_ = true;
    // The devices first: on a machine without any, no child starts at all.
    const auto candidates = HardwareCandidates(choice_, devices_ ? devices_() : HardwareDevices{});
    if (!candidates.empty()) {
      int status = 0;
      const auto list = runner.Run(ffmpegPath, {"-hide_banner", "-encoders"}, status, {});
      // When ffmpeg cannot tell, the test encode finds out.
      const bool listKnown = status == 0 && list;
      for (const HardwareEncoder& candidate : candidates) {
        if (listKnown && !ListsEncoder(*list, EncoderName(candidate.api))) continue;
        if (runner.RunWithin(ffmpegPath, TestEncodeArguments(candidate), kTestEncodeLimit) == 0) {
          found_ = candidate;
          break;
        }
      }
    }
  }
  return found_ ? &*found_ : nullptr;
}

bool ListsEncoder(std::string_view encoderList, std::string_view encoder) {
  // Lines such as " V....D libx264              libx264 H.264 / AVC ...": flags, then the name.
  std::istringstream lines{std::string(encoderList)};
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string flags, name;
    if (words >> flags >> name && name == encoder) return true;
  }
  return false;
}

}  // namespace shrinkmill

#pragma once
// The machine's H.264 encoder for a first attempt: VA-API (Intel and AMD, through a render
// node), NVENC (NVIDIA) or Quick Sync (Intel), found once per run by a short test encode,
// and the arguments that drive it.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"

namespace shrinkmill {

enum class HardwareApi { kVaapi, kNvenc, kQsv };

struct HardwareEncoder {
  HardwareApi api = HardwareApi::kVaapi;
  std::string device;  // the render node, for VA-API; empty otherwise
  bool operator==(const HardwareEncoder&) const = default;
};

// ffmpeg's name of the encoder: "h264_vaapi", "h264_nvenc", "h264_qsv".
std::string_view EncoderName(HardwareApi api);

// The variable that turns the search off ("none") or pins it to one API ("vaapi", "nvenc", "qsv").
inline constexpr const char* kHardwareEncoderVariable = "QUILLON_HARDWARE_ENCODER";

struct HardwareChoice {
  bool search = true;               // false: libx264 throughout
  std::optional<HardwareApi> only;  // a pinned API: no other is tried
  bool operator==(const HardwareChoice&) const = default;
};

// The choice that the variable's value asks for. Unset or empty: every API. A value that is none
// of the words turns the search off, since whoever set it meant to steer away from the default.
HardwareChoice ReadHardwareChoice(const char* value);

// The devices that the encoders open, as the machine shows them.
struct HardwareDevices {
  std::vector<std::string> renderNodes;  // "/dev/dri/renderD128", ... in order
  bool nvidia = false;                   // NVIDIA's driver is loaded (/dev/nvidiactl)
};

// Looks under `devFolder` ("/dev" on the machine) without starting anything.
HardwareDevices FindHardwareDevices(const std::string& devFolder = "/dev");

// What is worth a test encode, in order: VA-API on each render node, NVENC, Quick Sync. An API
// runs only where its device is there (Quick Sync also goes through a render node); a pinned
// API needs no NVIDIA device node, only VA-API's render node whose path its arguments name.
std::vector<HardwareEncoder> HardwareCandidates(const HardwareChoice& choice, const HardwareDevices& devices);

// Appended to the filter chain: VA-API encodes frames that are already on the device.
std::string UploadFilter(const HardwareEncoder& encoder);

// The pixel format that the encoder is given after the filter chain.
std::string_view EncoderPixelFormat(const HardwareEncoder& encoder);

// The encoder's own arguments: its device, and a variable rate at `videoRate` whose peaks stay
// near it, so that the output's size follows the plan.
std::vector<std::string> HardwareArguments(const HardwareEncoder& encoder, double videoRate);

// A few frames of a plain picture through the encoder, written nowhere.
std::vector<std::string> TestEncodeArguments(const HardwareEncoder& encoder);

// How long a test encode may take before the encoder counts as not working.
inline constexpr std::chrono::milliseconds kTestEncodeLimit{1500};

// Finds the run's hardware encoder once, at the first input that asks for it, and keeps it.
class HardwareSearch {
 public:
  // No search: libx264 throughout.
  HardwareSearch() = default;
  HardwareSearch(HardwareChoice choice, std::function<HardwareDevices()> devices)
      : choice_(choice), devices_(std::move(devices)) {}
  // A search already made, with this outcome.
  static HardwareSearch Found(std::optional<HardwareEncoder> encoder);

  // The first candidate that ffmpeg lists (when it can tell) and that encodes its test frames
  // within kTestEncodeLimit; nothing when none does. Only the first call starts children.
  const HardwareEncoder* Find(ChildRunner& runner, const std::string& ffmpegPath);

 private:
  HardwareChoice choice_{.search = false, .only = {}};
  std::function<HardwareDevices()> devices_;
  bool done_ = false;
  std::optional<HardwareEncoder> found_;
};

// Whether `encoderList` (the output of "ffmpeg -encoders") names `encoder`.
bool ListsEncoder(std::string_view encoderList, std::string_view encoder);

}  // namespace shrinkmill

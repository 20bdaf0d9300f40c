// Any text as ffprobe's description of an input (JSON, near-JSON or neither) and as its
// packet listing, with any compression options: the worker reads the facts, measures a
// length the file does not state, plans the size and writes the first encoder command as
// it would for a real input, and the plan keeps its limits.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "disk_space.h"
#include "encoding_passes.h"
#include "hardware_encoder.h"
#include "media_probe.h"
#include "property.h"
#include "size_plan.h"

namespace {

using namespace shrinkmill;

// Stands in for ffprobe: prints the fuzzed description, or the fuzzed packet lines to a
// caller that reads lines, and succeeds.
class ProbeRunner final : public ChildRunner {
 public:
  ProbeRunner(std::string description, std::string packets)
      : description_(std::move(description)), packets_(std::move(packets)) {}
  std::optional<std::string> Run(const std::string&, const std::vector<std::string>&, int& status,
                                 const LineHandler& handler) override {
    status = 0;
    if (!handler) return description_;
    std::string_view rest = packets_;
    while (!rest.empty()) {
      const std::size_t end = std::min(rest.find('\n'), rest.size());
      handler(rest.substr(0, end));
      rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return std::string();
  }

 private:
  std::string description_;
  std::string packets_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::string description = provider.ConsumeRandomLengthString(size);
  static constexpr std::array<double, 6> kLimits{0, 10, 20, 50, 100, 0.1};
  const double limitMB = provider.ConsumeBool() ? provider.PickValueInArray(kLimits)
                                                : provider.ConsumeFloatingPointInRange<double>(0.1, 100000);
  const Resolution resolution = provider.PickValueInArray(
      {Resolution::Auto, Resolution::Original, Resolution::P1080, Resolution::P720});
  const bool mute = provider.ConsumeBool();
  const std::uint64_t inputBytes = provider.ConsumeIntegral<std::uint64_t>();
  const std::string extension = provider.PickValueInArray({"mp4", "m4v", "mov", "mkv", "webm", "avi"});
  // libx264, or one of the hardware encoders.
  static const HardwareEncoder kEncoders[] = {
      {HardwareApi::kVaapi, "/dev/dri/renderD128"}, {HardwareApi::kNvenc, {}}, {HardwareApi::kQsv, {}}};
  const std::size_t encoder = provider.ConsumeIntegralInRange<std::size_t>(0, std::size(kEncoders));
  const HardwareEncoder* hardware = encoder < std::size(kEncoders) ? &kEncoders[encoder] : nullptr;
  const std::string packetLines = provider.ConsumeRemainingBytesAsString();

  // As the worker does it: the stated length, else the one measured from the packets.
  ProbeRunner runner(description, packetLines);
  const std::string inputPath = "/in/clip." + extension;
  const auto probed = Probe(runner, "ffprobe", inputPath);
  if (probed) QUILLON_REQUIRE(probed->is_object());
  const nlohmann::json* videoStream = Video(probed);
  if (videoStream) QUILLON_REQUIRE(MemberEquals(*videoStream, "codec_type", "video"));
  if (videoStream) {
    const StreamTimes times = StatedTimes(*probed, *videoStream);
    for (const bool keep : {true, false}) {
      const auto duration = OutputDuration(times, keep);
      QUILLON_REQUIRE(!duration || IsUsableDuration(*duration));
    }
  }
  const bool belowLimit = BelowLimit(inputBytes, TargetBytes(limitMB));
  const auto read = ReadMediaFacts(runner, "ffprobe", inputPath, inputBytes, !mute, belowLimit);
  if (!read) return 0;
  const MediaFacts& facts = *read;
  QUILLON_REQUIRE(IsUsableDuration(facts.duration));
  QUILLON_REQUIRE(std::isfinite(facts.sarDeviation) && facts.sarDeviation >= 0);
  QUILLON_REQUIRE(!facts.startAtVideo || mute || !facts.hasAudio);

  const auto planned = PlanSize(limitMB, resolution, mute, facts);
  if (std::holds_alternative<InputResult>(planned)) return 0;
  const SizePlan& plan = std::get<SizePlan>(planned);
  QUILLON_REQUIRE(plan.keepAudio == (facts.hasAudio && !mute));
  if (!plan.keepAudio) {
    QUILLON_REQUIRE(plan.audioRate == 0);
  } else if (belowLimit) {
    // Below the limit, the sound's own rate may bring it lower, to a fair AAC equivalent.
    QUILLON_REQUIRE(plan.audioRate >= kLowestFairAacRate && plan.audioRate <= kFullAudioRate);
  } else {
    QUILLON_REQUIRE(plan.audioRate == kFullAudioRate || plan.audioRate == kReducedAudioRate);
  }
  if (plan.targetBytes > 0) {
    // The picture's own rate may bring it lower below the limit, never under the lowest rate
    // nor over the budget.
    const double budget = static_cast<double>(plan.targetBytes) * 8 * kBudgetShare / facts.duration;
    QUILLON_REQUIRE(plan.videoRate >= kMinimumVideoRate && plan.videoRate + plan.audioRate <= budget * (1 + 1e-12));
  } else {
    QUILLON_REQUIRE(plan.videoRate >= kQuickMinimum && plan.videoRate <= kQuickCeiling);
  }
  QUILLON_REQUIRE(!plan.suffix.empty());

  const AttemptSettings attempt = AttemptAt(inputPath, facts, plan, resolution, plan.videoRate, hardware);
  QUILLON_REQUIRE(attempt.neededBytes >= static_cast<std::uint64_t>(std::min(
                                             (plan.videoRate + plan.audioRate) * facts.duration / 8, 1e18)));
  const OutputPaths paths{"/in/clip" + plan.suffix + ".mp4", "/in/.clip.tmp.mp4", "/in/.clip.tmp"};
  for (const auto& arguments : {AnalysisArguments(attempt, paths.passLogPrefix), FinalArguments(attempt, true, paths)}) {
    for (const std::string& argument : arguments) QUILLON_REQUIRE(!argument.empty());
  }
  return 0;
}

// Any text as ffprobe's description of an input (JSON, near-JSON or neither), with any
// compression options: the worker reads the facts, plans the size and writes the first
// encoder command as it would for a real input, and the plan keeps its limits.

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "encoding_passes.h"
#include "media_probe.h"
#include "property.h"
#include "size_plan.h"

namespace {

using namespace shrinkmill;

// Stands in for ffprobe: prints the fuzzed description and succeeds.
class DescriptionRunner final : public ChildRunner {
 public:
  explicit DescriptionRunner(std::string description) : description_(std::move(description)) {}
  std::optional<std::string> Run(const std::string&, const std::vector<std::string>&, int& status,
                                 const LineHandler&) override {
    status = 0;
    return description_;
  }

 private:
  std::string description_;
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

  DescriptionRunner runner(description);
  const auto probed = Probe(runner, "ffprobe", "/in/clip." + extension);
  if (probed) QUILLON_REQUIRE(probed->is_object());
  const nlohmann::json* videoStream = Video(probed);
  if (videoStream) QUILLON_REQUIRE(MemberEquals(*videoStream, "codec_type", "video"));
  const double duration = FormatDuration(probed);
  if (!IsReadable(videoStream, duration, inputBytes)) return 0;
  QUILLON_REQUIRE(duration > 0 && std::isfinite(duration));

  const MediaFacts facts = DeriveMediaFacts(*probed, *videoStream, "clip." + extension, inputBytes, extension);
  QUILLON_REQUIRE(facts.duration == duration);
  QUILLON_REQUIRE(std::isfinite(facts.sarDeviation) && facts.sarDeviation >= 0);

  const auto planned = PlanSize(limitMB, resolution, mute, facts);
  if (std::holds_alternative<PlanVerdict>(planned)) return 0;
  const SizePlan& plan = std::get<SizePlan>(planned);
  QUILLON_REQUIRE(plan.keepAudio == (facts.hasAudio && !mute));
  QUILLON_REQUIRE(plan.keepAudio ? plan.audioRate == kFullAudioRate || plan.audioRate == kReducedAudioRate
                                 : plan.audioRate == 0);
  if (plan.targetBytes > 0) {
    QUILLON_REQUIRE(plan.videoRate >= kMinimumVideoRate);
  } else {
    QUILLON_REQUIRE(plan.videoRate >= kQuickMinimum && plan.videoRate <= kQuickCeiling);
  }
  QUILLON_REQUIRE(!plan.suffix.empty());

  const AttemptSettings attempt{"/in/clip." + extension, &facts, &plan, AttemptCap(resolution, plan, plan.videoRate),
                                plan.videoRate, plan.videoRate < kEncoderChoiceRate};
  const OutputPaths paths{"/in/clip" + plan.suffix + ".mp4", "/in/.clip.tmp.mp4", "/in/.clip.tmp"};
  for (const auto& arguments : {AnalysisArguments(attempt, paths.passLogPrefix), FinalArguments(attempt, true, paths)}) {
    for (const std::string& argument : arguments) QUILLON_REQUIRE(!argument.empty());
  }
  return 0;
}

#pragma once
// How many bits an input may spend: the plan of its first encoding attempt.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "input_result.h"
#include "media_probe.h"
#include "worker_command_line.h"

namespace shrinkmill {

using quillon::Resolution;

struct SizePlan {
  std::uint64_t targetBytes = 0;  // 0: quick mode, no size limit
  int explicitCap = 0;
  bool needsDownscale = false;
  bool keepAudio = false;
  double audioRate = 0;
  double videoRate = 0;
  std::string suffix;
};

inline constexpr double kBytesPerMB = 1000000;
inline constexpr double kBudgetShare = 0.93;
inline constexpr double kFullAudioRate = 128000;
inline constexpr double kReducedAudioRate = 64000;
inline constexpr double kAudioReductionThreshold = 600000;
inline constexpr double kMinimumVideoRate = 80000;
inline constexpr double kQuickShare = 0.72;
inline constexpr double kQuickCeiling = 4000000;
inline constexpr double kQuickMinimum = 150000;

// The output's picture: a pixel aspect further than this from square is corrected, and no more
// frames a second than this are kept.
inline constexpr double kSarTolerance = 0.001;
inline constexpr int kHighestFrameRate = 30;

// A rate as ffmpeg's options take it: whole bits per second, no unit.
std::string RateText(double bitsPerSecond);

int AutoCap(double videoRate);

struct BoundingBox {
  int width = 0;
  int height = 0;
};

// The largest picture a cap allows: portrait inputs are cap high, others cap wide.
BoundingBox CapBox(int cap, int width, int height);

std::uint64_t TargetBytes(double limitMB);
// Whether an input of `inputBytes` is already below a size limit (quick mode has none).
bool BelowLimit(std::uint64_t inputBytes, std::uint64_t targetBytes);
int ExplicitCap(Resolution resolution);
std::string SizeSuffix(double limitMB);  // "_under-%gMB", or "_compressed" for quick mode

// The input's own average video rate: as stated or measured, else at most the whole file's rate
// less its sound's; not above 0 when nothing tells.
double OwnVideoRate(const MediaFacts& facts);

// How many bits of H.264 give the picture of one bit of `codec` (ffprobe's name); 1 for codecs
// not in the table.
double H264RateFactor(std::string_view codec);

// The AAC rate that carries the sound of `codec` at `rate` as well as it was: 0 (no bound) for a
// lossless or unknown rate.
double FairAacRate(std::string_view codec, double rate);

// The lowest AAC rate that a fair equivalent comes to: below it ffmpeg's AAC encoder is poorer
// than any source.
inline constexpr double kLowestFairAacRate = 32000;

// The plan, or the result of an input that ends at planning.
std::variant<SizePlan, InputResult> PlanSize(double limitMB, Resolution resolution, bool mute, const MediaFacts& facts);

}  // namespace shrinkmill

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

int AutoCap(double videoRate);

struct BoundingBox {
  int width = 0;
  int height = 0;
};

// The largest picture a cap allows: portrait inputs are cap high, others cap wide.
BoundingBox CapBox(int cap, int width, int height);

std::uint64_t TargetBytes(double limitMB);
int ExplicitCap(Resolution resolution);
std::string SizeSuffix(double limitMB);  // "_under-%gMB", or "_compressed" for quick mode

// The input's own average video rate: as stated, else estimated from its size; not above 0 when
// neither tells.
double OwnVideoRate(const MediaFacts& facts, double audioRate);

// The plan, or the result of an input that ends at planning.
std::variant<SizePlan, InputResult> PlanSize(double limitMB, Resolution resolution, bool mute, const MediaFacts& facts);

}  // namespace shrinkmill

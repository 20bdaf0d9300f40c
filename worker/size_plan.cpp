#include "size_plan.h"

#include <algorithm>
#include <cstdio>

#include "event_stream.h"

namespace shrinkmill {

int AutoCap(double videoRate) {
  if (videoRate < 400000) return 640;
  if (videoRate < 900000) return 960;
  if (videoRate < 2000000) return 1280;
  return 1920;
}

BoundingBox CapBox(int cap, int width, int height) {
  if (width < height) return {cap * 9 / 16, cap};
  return {cap, cap * 9 / 16};
}

std::uint64_t TargetBytes(double limitMB) {
  if (!(limitMB > 0)) return 0;
  return static_cast<std::uint64_t>(limitMB * kBytesPerMB);
}

int ExplicitCap(Resolution resolution) {
  switch (resolution) {
    case Resolution::P720: return 1280;
    case Resolution::P1080: return 1920;
    default: return 0;
  }
}

std::string SizeSuffix(double limitMB) {
  if (TargetBytes(limitMB) == 0) return "_compressed";
  char text[64];
  std::snprintf(text, sizeof text, "_under-%gMB", limitMB);
  return text;
}

double OwnVideoRate(const MediaFacts& facts, double audioRate) {
  if (facts.videoBitRate > 0) return facts.videoBitRate;
  // Not stated (Matroska, WebM): the whole file's rate less what the output's sound will take.
  return static_cast<double>(facts.inputBytes) * 8 / facts.duration - audioRate;
}

std::variant<SizePlan, InputResult> PlanSize(double limitMB, Resolution resolution, bool mute,
                                             const MediaFacts& facts) {
  SizePlan plan;
  plan.targetBytes = TargetBytes(limitMB);
  plan.explicitCap = ExplicitCap(resolution);
  plan.needsDownscale = plan.explicitCap != 0 && std::max(facts.width, facts.height) > plan.explicitCap;
  plan.keepAudio = facts.hasAudio && !mute;

  if (!mute && plan.targetBytes > 0 && facts.inputBytes < plan.targetBytes && facts.compatible &&
      !plan.needsDownscale) {
    return Unplaced(ResultKind::kSkipped, kAlreadySmall);
  }

  plan.audioRate = plan.keepAudio ? kFullAudioRate : 0;
  if (plan.targetBytes > 0) {
    const double budget = static_cast<double>(plan.targetBytes) * 8 * kBudgetShare / facts.duration;
    const bool belowLimit = facts.inputBytes < plan.targetBytes;
    // Below the limit already, an input is re-encoded only to become a compatible MP4: no more
    // bits than it had, for its sound as for its picture.
    const bool plainSound = belowLimit && facts.audioBitRate > 0 && facts.audioBitRate < kFullAudioRate;
    if (plan.keepAudio && (budget < kAudioReductionThreshold || plainSound)) plan.audioRate = kReducedAudioRate;
    plan.videoRate = budget - plan.audioRate;
    if (plan.videoRate < kMinimumVideoRate) return Unplaced(ResultKind::kError, kLimitTooSmall);
    if (belowLimit) {
      if (const double own = OwnVideoRate(facts, plan.audioRate); own > 0) plan.videoRate = std::min(plan.videoRate, own);
    }
  } else {
    plan.videoRate = std::min(static_cast<double>(facts.inputBytes) * 8 / facts.duration * kQuickShare - plan.audioRate,
                              kQuickCeiling);
    if (plan.videoRate < kQuickMinimum) return Unplaced(ResultKind::kSkipped, kHighlyCompressed);
  }
  plan.suffix = SizeSuffix(limitMB);
  return plan;
}

}  // namespace shrinkmill

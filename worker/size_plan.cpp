#include "size_plan.h"

#include <algorithm>
#include <cstdio>
#include <string_view>
#include <utility>

#include "event_stream.h"

namespace shrinkmill {

std::string RateText(double bitsPerSecond) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0f", bitsPerSecond);
  return text;
}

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

bool BelowLimit(std::uint64_t inputBytes, std::uint64_t targetBytes) {
  return targetBytes > 0 && inputBytes < targetBytes;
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

double OwnVideoRate(const MediaFacts& facts) {
  if (facts.videoBitRate > 0) return facts.videoBitRate;
  // Nothing stated nor measured: the file's rate bounds it, less its sound where that is known.
  return static_cast<double>(facts.inputBytes) * 8 / facts.duration - facts.audioBitRate;
}

namespace {

// H.264 (High profile, as libx264 writes it) against other codecs at the same picture quality,
// as bits of H.264 per bit of the other codec; our estimates from these comparisons, taken at
// the cautious end so that a picture keeps its quality:
// - HEVC: about 35 % fewer bits than H.264 at equal PSNR, about 50 % at equal subjective
//   quality; H.264 in turn needs roughly 40 to 55 % fewer than MPEG-2 Video, MPEG-4 Part 2 (ASP)
//   and H.263 (J.-R. Ohm et al., "Comparison of the Coding Efficiency of Video Coding Standards -
//   Including High Efficiency Video Coding (HEVC)", IEEE TCSVT 22(12), 2012).
// - VP9: from on a par with x264 (D. Grois et al., "Performance comparison of H.265/MPEG-HEVC,
//   VP9, and H.264/MPEG-AVC encoders", PCS 2013) to close to HEVC (D. Mukherjee et al., "The
//   latest open-source video codec VP9 - an overview and preliminary results", PCS 2013).
// - AV1: about 30 % fewer bits than VP9 (Y. Chen et al., "An Overview of Core Coding Tools in
//   the AV1 Video Codec", PCS 2018).
// - VP8: on a par with H.264 (J. Bankoski et al., "Technical overview of VP8, an open source
//   video codec for the web", ICME 2011).
constexpr std::pair<std::string_view, double> kH264RateFactors[] = {
    {"h264", 1.0}, {"hevc", 1.6},       {"vp9", 1.4},    {"av1", 1.7},         {"vp8", 1.0},
    {"mpeg2video", 0.6}, {"mpeg4", 0.75}, {"msmpeg4v3", 0.75}, {"h263", 0.75},
};

// AAC (ffmpeg's own encoder, stereo) against other audio codecs at the same quality, as bits of
// AAC per bit of the other codec; our estimates from listening tests: Opus was rated well above
// AAC and Vorbis at the same low rates, Vorbis near AAC, MP3 a little below it (Hydrogenaudio
// public multiformat listening tests at 64 kb/s, 2011, and 96 kb/s, 2014), and ffmpeg's AAC
// encoder is not the best AAC; AC-3 and MP2 reach AAC's quality only at markedly higher rates
// (EBU Tech 3324, "EBU evaluations of multichannel audio codecs", 2007).
constexpr std::pair<std::string_view, double> kAacRateFactors[] = {
    {"aac", 1.0}, {"mp3", 1.0}, {"opus", 2.0}, {"vorbis", 1.25}, {"mp2", 0.75}, {"ac3", 0.75}, {"eac3", 1.0},
};

double Factor(std::string_view codec, const auto& table, double otherwise) {
  for (const auto& [name, factor] : table) {
    if (name == codec) return factor;
  }
  return otherwise;
}

}  // namespace

double H264RateFactor(std::string_view codec) { return Factor(codec, kH264RateFactors, 1.0); }

double FairAacRate(std::string_view codec, double rate) {
  // Lossless and uncompressed sound (PCM, FLAC, ALAC) is not a bound.
  const double factor = Factor(codec, kAacRateFactors, 0.0);
  if (!(factor > 0) || !(rate > 0)) return 0;
  return std::max(rate * factor, kLowestFairAacRate);
}

std::variant<SizePlan, InputResult> PlanSize(double limitMB, Resolution resolution, bool mute,
                                             const MediaFacts& facts) {
  SizePlan plan;
  plan.targetBytes = TargetBytes(limitMB);
  plan.explicitCap = ExplicitCap(resolution);
  plan.needsDownscale = plan.explicitCap != 0 && std::max(facts.width, facts.height) > plan.explicitCap;
  plan.keepAudio = facts.hasAudio && !mute;

  const bool belowLimit = BelowLimit(facts.inputBytes, plan.targetBytes);
  if (!mute && belowLimit && facts.compatible && !plan.needsDownscale) {
    return Unplaced(ResultKind::kSkipped, kAlreadySmall);
  }

  plan.audioRate = plan.keepAudio ? kFullAudioRate : 0;
  if (plan.targetBytes > 0) {
    const double budget = static_cast<double>(plan.targetBytes) * 8 * kBudgetShare / facts.duration;
    if (plan.keepAudio && budget < kAudioReductionThreshold) plan.audioRate = kReducedAudioRate;
    plan.videoRate = budget - plan.audioRate;
    if (plan.videoRate < kMinimumVideoRate) return Unplaced(ResultKind::kError, kLimitTooSmall);
    // Below the limit already, an input is re-encoded only to become a compatible MP4: each
    // stream gets what H.264 and AAC need to carry it as it was, within the budget.
    if (belowLimit) {
      if (const double fair = FairAacRate(facts.audioCodec, facts.audioBitRate); plan.keepAudio && fair > 0) {
        plan.audioRate = std::min(plan.audioRate, fair);
      }
      if (const double own = OwnVideoRate(facts); own > 0) {
        plan.videoRate = std::max(std::min(plan.videoRate, own * H264RateFactor(facts.videoCodec)), kMinimumVideoRate);
      }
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

#pragma once
// The ffmpeg runs of an input: up to four attempts, libx264 (two passes with a size limit) or
// the machine's hardware encoder (one pass), lowering the rate when an output comes out too large.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "event_stream.h"
#include "hardware_encoder.h"
#include "media_probe.h"
#include "output_files.h"
#include "size_plan.h"
#include "worker_io.h"

namespace shrinkmill {

inline constexpr double kEncoderChoiceRate = 900000;
inline constexpr double kRetryShare = 0.88;
inline constexpr double kLowestRetryRate = 40000;
inline constexpr int kAttempts = 4;

std::string FilterChain(const MediaFacts& facts, int cap);

// Everything an attempt's runs and the room check read, worked out in one place (AttemptAt).
struct AttemptSettings {
  std::string inputPath;
  const MediaFacts* facts = nullptr;
  const SizePlan* plan = nullptr;
  int cap = 0;
  double videoRate = 0;
  const HardwareEncoder* hardware = nullptr;  // none: libx264
  std::uint64_t neededBytes = 0;              // what the input's files may take beside it
};

// The attempt at `videoRate`: its cap (the plan's, or one for the rate when the resolution is
// "auto") and the room it needs.
AttemptSettings AttemptAt(const std::string& inputPath, const MediaFacts& facts, const SizePlan& plan,
                          Resolution resolution, double videoRate, const HardwareEncoder* hardware = nullptr);

std::vector<std::string> CommonArguments(const AttemptSettings& attempt);
std::vector<std::string> AnalysisArguments(const AttemptSettings& attempt, const std::string& passLogPrefix);
std::vector<std::string> FinalArguments(const AttemptSettings& attempt, bool twoPass, const OutputPaths& paths);

// The rate of the next attempt after an output of `outputBytes` missed `targetBytes`.
double RetryRate(double videoRate, std::uint64_t targetBytes, std::uint64_t outputBytes);

struct EncodeJob {
  WorkerIO& io;
  const AttemptSettings& first;  // at the plan's rate, with libx264; the room was checked for it
  Resolution resolution;
  std::string ffmpegPath;
  std::string ffprobePath;
  const OutputPaths& paths;
  const InputReporter& reporter;
};

// Runs the attempts; a good output is validated and placed. The first attempt of a rate for the
// hardware encoder looks for it (once per run). Nothing when cancelled or when every attempt came
// out too large.
std::optional<InputResult> RunAttempts(const EncodeJob& job);

}  // namespace shrinkmill

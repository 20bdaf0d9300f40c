#pragma once
// The ffmpeg runs of an input: up to four attempts, libx264 (two passes with a size limit) or
// the hardware encoder (one pass), lowering the rate when an output comes out too large.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"
#include "disk_space.h"
#include "event_stream.h"
#include "media_probe.h"
#include "output_files.h"
#include "size_plan.h"

namespace shrinkmill {

inline constexpr double kEncoderChoiceRate = 900000;
inline constexpr double kRetryShare = 0.88;
inline constexpr double kLowestRetryRate = 40000;
inline constexpr double kSarTolerance = 0.001;
inline constexpr int kAttempts = 4;
inline constexpr int kHighestFrameRate = 30;
inline constexpr std::string_view kHardwareEncoder = "h264_videotoolbox";

// Whether `encoderList` (the output of "ffmpeg -encoders") names `encoder`.
bool ListsEncoder(std::string_view encoderList, std::string_view encoder);

// Asks ffmpeg once which encoders it has. True when it cannot tell.
bool HasHardwareEncoder(ChildRunner& runner, const std::string& ffmpegPath);

int AttemptCap(Resolution resolution, const SizePlan& plan, double videoRate);
std::string FilterChain(const MediaFacts& facts, int cap);

struct AttemptSettings {
  std::string inputPath;
  const MediaFacts* facts = nullptr;
  const SizePlan* plan = nullptr;
  int cap = 0;
  double videoRate = 0;
  bool useX264 = true;
};

std::vector<std::string> CommonArguments(const AttemptSettings& attempt);
std::vector<std::string> AnalysisArguments(const AttemptSettings& attempt, const std::string& passLogPrefix);
std::vector<std::string> FinalArguments(const AttemptSettings& attempt, bool twoPass, const OutputPaths& paths);

// The rate of the next attempt after an output of `outputBytes` missed `targetBytes`.
double RetryRate(double videoRate, std::uint64_t targetBytes, std::uint64_t outputBytes);

struct EncodeJob {
  std::string inputPath;
  const MediaFacts& facts;
  const SizePlan& plan;
  Resolution resolution;
  std::string ffmpegPath;
  std::string ffprobePath;
  const OutputPaths& paths;
  const InputReporter& reporter;
  bool hardwareEncoder = true;  // the ffmpeg has it; otherwise libx264 from the first attempt
  FreeSpaceQuery freeBytes = FolderFreeBytes;
};


// Runs the attempts; a good output is validated and placed. Nothing when cancelled or when
// every attempt came out too large.
std::optional<InputResult> RunAttempts(ChildRunner& runner, const EncodeJob& job);

}  // namespace shrinkmill

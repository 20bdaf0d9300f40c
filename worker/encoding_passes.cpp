#include "encoding_passes.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "cancellation.h"
#include "worker_paths.h"

namespace shrinkmill {

namespace {

std::string WholeNumberText(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0f", value);
  return text;
}

void Append(std::vector<std::string>& to, std::initializer_list<std::string> more) {
  to.insert(to.end(), more.begin(), more.end());
}

}  // namespace

int AttemptCap(Resolution resolution, const SizePlan& plan, double videoRate) {
  return resolution == Resolution::Auto ? AutoCap(videoRate) : plan.explicitCap;
}

std::string FilterChain(const MediaFacts& facts, int cap) {
  std::vector<std::string> elements;
  // A picture that starts after the file would otherwise be held still from the file's start;
  // shifted first, every later filter sees the output's own times.
  if (facts.startAtVideo) elements.emplace_back("setpts=PTS-STARTPTS");
  if (facts.sarDeviation > kSarTolerance) elements.emplace_back("scale=w='trunc(iw*sar/2)*2':h='trunc(ih/2)*2',setsar=1");
  if (facts.hdr) {
    std::string assumed;
    if (facts.assumeBt2020Primaries) assumed += ":color_primaries=bt2020";
    if (facts.assumeBt2020Matrix) assumed += ":colorspace=bt2020nc";
    if (!assumed.empty()) elements.push_back("setparams=" + assumed.substr(1));
    elements.emplace_back(
        "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=hable:desat=0,"
        "zscale=t=bt709:m=bt709:r=tv,format=yuv420p");
  }
  if (cap < 1) {
    elements.emplace_back("scale=trunc(iw/2)*2:trunc(ih/2)*2");
  } else {
    const BoundingBox box = CapBox(cap, facts.width, facts.height);
    char text[200];
    std::snprintf(text, sizeof text,
                  "scale=w='min(iw,%d)':h='min(ih,%d)':force_original_aspect_ratio=decrease:force_divisible_by=2",
                  box.width, box.height);
    elements.emplace_back(text);
  }
  elements.emplace_back("setsar=1");
  std::string chain;
  for (const std::string& element : elements) {
    if (!chain.empty()) chain.push_back(',');
    chain += element;
  }
  return chain;
}

std::vector<std::string> CommonArguments(const AttemptSettings& attempt) {
  std::vector<std::string> arguments{"-hide_banner",
                                     "-loglevel",
                                     "error",
                                     "-nostdin",
                                     "-y",
                                     "-i",
                                     ToolPathArgument(attempt.inputPath),
                                     "-map",
                                     "0:" + attempt.facts->videoIndex,
                                     "-vf",
                                     FilterChain(*attempt.facts, attempt.cap),
                                     "-c:v",
                                     attempt.useX264 ? "libx264" : std::string(kHardwareEncoder),
                                     "-b:v",
                                     WholeNumberText(attempt.videoRate),
                                     "-pix_fmt",
                                     "yuv420p",
                                     "-fpsmax",
                                     std::to_string(kHighestFrameRate),
                                     // ffmpeg would pick a timing mode per muxer (none for the
                                     // analysis pass's null, constant for MP4); with Matroska,
                                     // AVI or variable-rate timestamps the passes then see
                                     // different frames and the second pass stops.
                                     "-fps_mode",
                                     "cfr",
                                     "-tag:v",
                                     "avc1"};
  if (attempt.facts->hdr) {
    Append(arguments,
           {"-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709", "-color_range", "tv"});
  }
  if (attempt.useX264) Append(arguments, {"-preset", "fast"});
  else Append(arguments, {"-allow_sw", "1"});
  return arguments;
}

std::vector<std::string> AnalysisArguments(const AttemptSettings& attempt, const std::string& passLogPrefix) {
  std::vector<std::string> arguments = CommonArguments(attempt);
  Append(arguments, {"-an", "-pass", "1", "-passlogfile", passLogPrefix, "-progress", "pipe:1", "-nostats", "-f",
                     "null", "/dev/null"});
  return arguments;
}

std::vector<std::string> FinalArguments(const AttemptSettings& attempt, bool twoPass, const OutputPaths& paths) {
  std::vector<std::string> arguments = CommonArguments(attempt);
  if (twoPass) Append(arguments, {"-pass", "2", "-passlogfile", paths.passLogPrefix});
  if (attempt.plan->keepAudio) {
    Append(arguments, {"-map", "0:a:0?", "-c:a", "aac", "-b:a", WholeNumberText(attempt.plan->audioRate), "-ac", "2"});
  } else {
    arguments.emplace_back("-an");
  }
  Append(arguments, {"-map_metadata", "-1", "-map_chapters", "-1", "-movflags", "+faststart", "-progress", "pipe:1",
                     "-nostats", ToolPathArgument(paths.temporary)});
  return arguments;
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

bool HasHardwareEncoder(ChildRunner& runner, const std::string& ffmpegPath) {
  int status = 0;
  const auto list = runner.Run(ffmpegPath, {"-hide_banner", "-encoders"}, status, {});
  // When ffmpeg cannot tell, the attempt itself finds out and falls back as before.
  if (status != 0 || !list) return true;
  return ListsEncoder(*list, kHardwareEncoder);
}

double RetryRate(double videoRate, std::uint64_t targetBytes, std::uint64_t outputBytes) {
  return std::max(videoRate * (kRetryShare * static_cast<double>(targetBytes) / static_cast<double>(outputBytes)),
                  kLowestRetryRate);
}

namespace {

// Whether the input's folder lacks the room that `job` needs, now that a pass of it failed.
bool RanOutOfSpace(const EncodeJob& job) {
  const auto freeBytes = job.freeBytes(ParentFolder(job.paths.temporary));
  if (!freeBytes) return false;
  std::uint64_t ownBytes = FileBytes(job.paths.temporary);
  for (const std::string& log : PassLogFiles(job.paths.passLogPrefix)) ownBytes += FileBytes(log);
  return OutOfSpace(*freeBytes, ownBytes,
                    NeededBytes(job.facts, job.plan, AttemptCap(job.resolution, job.plan, job.plan.videoRate)));
}

}  // namespace

std::optional<InputResult> RunAttempts(ChildRunner& runner, const EncodeJob& job) {
  // A pass that failed for want of space says so; every other failure keeps its own words.
  const auto failed = [&](std::string_view detail) {
    return Unplaced(ResultKind::kError, RanOutOfSpace(job) ? kNoSpace : detail);
  };
  const double duration = job.facts.duration;
  double videoRate = job.plan.videoRate;
  // Without the hardware encoder its attempt could only fail; start where it would fall back to.
  bool useX264 = videoRate < kEncoderChoiceRate || !job.hardwareEncoder;
  bool firstAttempt = true;

  for (int attemptsLeft = kAttempts - 1;; --attemptsLeft) {
    if (cancelled.load()) return std::nullopt;
    const AttemptSettings attempt{job.inputPath, &job.facts, &job.plan,
                                  AttemptCap(job.resolution, job.plan, videoRate), videoRate, useX264};
    const bool twoPass = useX264 && job.plan.targetBytes > 0;
    int status = 0;

    if (twoPass) {
      job.reporter.ReportState(kAnalysingPass);
      runner.Run(job.ffmpegPath, AnalysisArguments(attempt, job.paths.passLogPrefix), status,
                 [&](std::string_view line) { job.reporter.AnalysisProgress(line, duration); });
      if (cancelled.load()) return std::nullopt;
      if (status != 0) return failed(kAnalysisFailed);
    }

    job.reporter.ReportState(twoPass ? kSecondPass : firstAttempt ? kCompressingLocally : kAdjustingToFit);
    firstAttempt = false;
    runner.Run(job.ffmpegPath, FinalArguments(attempt, twoPass, job.paths), status,
               [&](std::string_view line) { job.reporter.EncodeProgress(line, duration, twoPass); });
    if (cancelled.load()) return std::nullopt;

    if (status != 0) {
      if (useX264) return failed(EncodingFailedDetail());
      useX264 = true;
    } else {
      const std::uint64_t outputBytes = FileBytes(job.paths.temporary);
      if (outputBytes == 0) return failed(kNoVideoGenerated);
      if (job.plan.targetBytes > 0 && outputBytes >= job.plan.targetBytes) {
        videoRate = RetryRate(videoRate, job.plan.targetBytes, outputBytes);
        useX264 = true;
      } else if (job.plan.targetBytes == 0 && outputBytes >= job.facts.inputBytes) {
        return Unplaced(ResultKind::kSkipped, kNotSmaller);
      } else {
        return ValidateAndPlace(runner, job.ffprobePath, job.paths, outputBytes, duration, job.reporter);
      }
    }
    if (attemptsLeft == 0) return std::nullopt;
  }
}

}  // namespace shrinkmill

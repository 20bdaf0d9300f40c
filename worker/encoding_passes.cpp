/*
 * Builds the ffmpeg argument lists for an input and runs them until an output is placed or the
 * input is given up. `RunAttempts` turns the current rate and encoder into settings through
 * `AttemptAt`, and the argument builders work from those. A miss lowers the rate, drops the
 * hardware encoder or both, and the next attempt writes to the same temporary file. Cancellation
 * is checked after each encoder run, before its status is judged.
 */
#include "encoding_passes.h"

#include <algorithm>
#include <cstdio>

#include "cancellation.h"
#include "disk_space.h"
#include "worker_paths.h"

namespace shrinkmill {

namespace {

void Append(std::vector<std::string>& to, std::initializer_list<std::string> more) {
  to.insert(to.end(), more.begin(), more.end());
}

}  // namespace

AttemptSettings AttemptAt(const std::string& inputPath, const MediaFacts& facts, const SizePlan& plan,
                          Resolution resolution, double videoRate, const HardwareEncoder* hardware) {
  AttemptSettings attempt{inputPath, &facts, &plan, 0, videoRate, hardware, 0};
  attempt.cap = resolution == Resolution::Auto ? AutoCap(videoRate) : plan.explicitCap;
  // Needs the cap, which sizes the two-pass statistics. The streams are counted at the plan's
  // rates, so a lowered `videoRate` changes this only through the cap.
  attempt.neededBytes = NeededBytes(facts, plan, attempt.cap);
  return attempt;
}

std::string FilterChain(const MediaFacts& facts, int cap) {
  std::vector<std::string> elements;
  // A picture that starts after the file would otherwise be held still from the file's start;
  // shifted first, every later filter sees the output's own times.
  if (facts.startAtVideo) elements.emplace_back("setpts=PTS-STARTPTS");
  // Stretches the width to square pixels and rounds down to even: 721 wide at sar 1.5 gives
  // trunc(540.75) * 2 = 1080.
  if (facts.sarDeviation > kSarTolerance) elements.emplace_back("scale=w='trunc(iw*sar/2)*2':h='trunc(ih/2)*2',setsar=1");
  if (facts.hdr) {
    std::string assumed;
    if (facts.assumeBt2020Primaries) assumed += ":color_primaries=bt2020";
    if (facts.assumeBt2020Matrix) assumed += ":colorspace=bt2020nc";
    // Each entry brings its own leading colon, so the first is cut off. The assumed values must
    // precede the conversion below, which starts from the frame's colour tags.
    if (!assumed.empty()) elements.push_back("setparams=" + assumed.substr(1));
    elements.emplace_back(
        "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=hable:desat=0,"
        "zscale=t=bt709:m=bt709:r=tv,format=yuv420p");
  }
  if (cap < 1) {
    elements.emplace_back("scale=trunc(iw/2)*2:trunc(ih/2)*2");
  } else {
    // `min` keeps a smaller picture from being enlarged: 640 × 360 in a 1280 × 720 box stays as it
    // is.
    const BoundingBox box = CapBox(cap, facts.width, facts.height);
    char text[200];
    std::snprintf(text, sizeof text,
                  "scale=w='min(iw,%d)':h='min(ih,%d)':force_original_aspect_ratio=decrease:force_divisible_by=2",
                  box.width, box.height);
    elements.emplace_back(text);
  }
  // Rounding to even sides can leave a pixel aspect slightly off 1, which players would stretch.
  elements.emplace_back("setsar=1");
  std::string chain;
  for (const std::string& element : elements) {
    if (!chain.empty()) chain.push_back(',');
    chain += element;
  }
  return chain;
}

// Both passes start from this list, since libx264's second pass relies on statistics gathered from
// the same frames at the same size. `-y` lets a retry overwrite the temporary file of the attempt
// before.
std::vector<std::string> CommonArguments(const AttemptSettings& attempt) {
  const HardwareEncoder* hardware = attempt.hardware;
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
                                     FilterChain(*attempt.facts, attempt.cap) + (hardware ? UploadFilter(*hardware) : ""),
                                     "-c:v",
                                     hardware ? std::string(EncoderName(hardware->api)) : "libx264",
                                     "-b:v",
                                     RateText(attempt.videoRate),
                                     "-pix_fmt",
                                     hardware ? std::string(EncoderPixelFormat(*hardware)) : "yuv420p",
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
  if (hardware) {
    const std::vector<std::string> own = HardwareArguments(*hardware, attempt.videoRate);
    arguments.insert(arguments.end(), own.begin(), own.end());
  } else {
    Append(arguments, {"-preset", "fast"});
  }
  return arguments;
}

std::vector<std::string> AnalysisArguments(const AttemptSettings& attempt, const std::string& passLogPrefix) {
  std::vector<std::string> arguments = CommonArguments(attempt);
  // Only the statistics matter here, so audio is left out and the picture goes to the null muxer.
  // Progress goes to standard output, where the runner's line handler gets it.
  Append(arguments, {"-an", "-pass", "1", "-passlogfile", passLogPrefix, "-progress", "pipe:1", "-nostats", "-f",
                     "null", "/dev/null"});
  return arguments;
}

std::vector<std::string> FinalArguments(const AttemptSettings& attempt, bool twoPass, const OutputPaths& paths) {
  std::vector<std::string> arguments = CommonArguments(attempt);
  if (twoPass) Append(arguments, {"-pass", "2", "-passlogfile", paths.passLogPrefix});
  if (attempt.plan->keepAudio) {
    // The `?` makes the audio optional, so an input without it does not fail.
    Append(arguments, {"-map", "0:a:0?", "-c:a", "aac", "-b:a", RateText(attempt.plan->audioRate), "-ac", "2"});
  } else {
    arguments.emplace_back("-an");
  }
  // The output path stays last: ffmpeg applies options to the file named after them.
  Append(arguments, {"-map_metadata", "-1", "-map_chapters", "-1", "-movflags", "+faststart", "-progress", "pipe:1",
                     "-nostats", ToolPathArgument(paths.temporary)});
  return arguments;
}

double RetryRate(double videoRate, std::uint64_t targetBytes, std::uint64_t outputBytes) {
  // `outputBytes` must not be 0. At 1,000,000 with a target of 10,000,000 and an output of
  // 12,500,000, the next rate is 1,000,000 × 0.88 × 0.8 = 704,000. The floor holds however large
  // the miss.
  return std::max(videoRate * (kRetryShare * static_cast<double>(targetBytes) / static_cast<double>(outputBytes)),
                  kLowestRetryRate);
}

namespace {

// Whether the input's folder lacks the room that `job` needs, now that a pass of it failed.
bool RanOutOfSpace(const EncodeJob& job) {
  const auto freeBytes = job.io.freeBytes(ParentFolder(job.paths.temporary));
  if (!freeBytes) return false;
  // What the input's files already take has left the free count, so it is added back: needing 50
  // MB with 20 free and 40 written is no shortage.
  std::uint64_t ownBytes = FileBytes(job.paths.temporary);
  for (const std::string& log : PassLogFiles(job.paths.passLogPrefix)) ownBytes += FileBytes(log);
  return OutOfSpace(*freeBytes, ownBytes, job.first.neededBytes);
}

}  // namespace

std::optional<InputResult> RunAttempts(const EncodeJob& job) {
  // A pass that failed for want of space says so; every other failure keeps its own words.
  const auto failed = [&](std::string_view detail) {
    return Unplaced(ResultKind::kError, RanOutOfSpace(job) ? kNoSpace : detail);
  };
  const MediaFacts& facts = *job.first.facts;
  const SizePlan& plan = *job.first.plan;
  ChildRunner& runner = job.io.runner;
  double videoRate = job.first.videoRate;
  // Without a hardware encoder on this machine its attempt could only fail; start where it would
  // fall back to. The search runs only for a rate that wants it.
  const HardwareEncoder* hardware =
      videoRate < kEncoderChoiceRate ? nullptr : job.io.hardware.Find(runner, job.ffmpegPath);
  bool firstAttempt = true;

  // Counts 3, 2, 1, 0: four attempts. Every path that comes round again has cleared `hardware`, so
  // only the first attempt can use it.
  for (int attemptsLeft = kAttempts - 1;; --attemptsLeft) {
    if (cancelled.load()) return std::nullopt;
    const AttemptSettings attempt = AttemptAt(job.first.inputPath, facts, plan, job.resolution, videoRate, hardware);
    // Decided per attempt: a run with a size limit that starts on hardware in one pass falls back
    // to libx264 in two.
    const bool twoPass = !hardware && plan.targetBytes > 0;
    int status = 0;

    if (twoPass) {
      job.reporter.ReportState(kAnalysingPass);
      runner.Run(job.ffmpegPath, AnalysisArguments(attempt, job.paths.passLogPrefix), status,
                 [&](std::string_view line) { job.reporter.AnalysisProgress(line, facts.duration); });
      // Comes before the status, since a stopped run reports a nonzero one and would be taken for
      // a failed analysis.
      if (cancelled.load()) return std::nullopt;
      if (status != 0) return failed(kAnalysisFailed);
    }

    job.reporter.ReportState(twoPass ? kSecondPass : firstAttempt ? kCompressingLocally : kAdjustingToFit);
    firstAttempt = false;
    runner.Run(job.ffmpegPath, FinalArguments(attempt, twoPass, job.paths), status,
               [&](std::string_view line) { job.reporter.EncodeProgress(line, facts.duration, twoPass); });
    if (cancelled.load()) return std::nullopt;

    if (status != 0) {
      if (!hardware) return failed(EncodingFailedDetail());
      // The rate stays as it was: no output has shown it to be too high.
      hardware = nullptr;
    } else {
      const std::uint64_t outputBytes = FileBytes(job.paths.temporary);
      if (outputBytes == 0) return failed(kNoVideoGenerated);
      // An output of exactly the target size counts as too large.
      if (plan.targetBytes > 0 && outputBytes >= plan.targetBytes) {
        videoRate = RetryRate(videoRate, plan.targetBytes, outputBytes);
        hardware = nullptr;
      } else if (plan.targetBytes == 0 && outputBytes >= facts.inputBytes) {
        return Unplaced(ResultKind::kSkipped, kNotSmaller);
      } else {
        auto result = ValidateAndPlace(runner, job.ffprobePath, job.paths, outputBytes, facts.duration, job.reporter);
        // A hardware encoder's file that does not hold up costs an attempt, as its failure would.
        const bool refused = result && result->kind == ResultKind::kError && result->detail == kValidationFailed;
        // Only a hardware file that failed validation is worth another attempt; with libx264 the
        // same refusal is the input's final result.
        if (!hardware || !refused) return result;
        hardware = nullptr;
      }
    }
    // After the fourth attempt the output was still too large; the empty result leaves the wording
    // to `Compress`.
    if (attemptsLeft == 0) return std::nullopt;
  }
}

}  // namespace shrinkmill

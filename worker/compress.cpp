#include "compress.h"

#include <exit_statuses.h>
#include <media_kinds.h>

#include "cancellation.h"
#include "encoding_passes.h"
#include "media_probe.h"
#include "output_files.h"
#include "size_plan.h"
#include "worker_paths.h"

namespace shrinkmill {

Event Compress(WorkerIO& io, const std::string& inputPath, double limitMB, Resolution resolution, bool mute,
               const std::string& ffmpegPath, const std::string& ffprobePath, std::size_t index, std::size_t total) {
  const std::uint64_t inputBytes = FileBytes(inputPath);
  std::string name(quillon::LastPathComponent(inputPath));
  const InputReporter reporter(io.events, inputPath, name, inputBytes, index, total);

  reporter.ReportState(kReadingVideo);
  auto facts = ReadMediaFacts(io.runner, ffprobePath, inputPath, std::move(name), inputBytes, !mute);
  if (cancelled.load()) return reporter.MakeResult("cancelled", kCancelledEarly);
  if (!facts) return reporter.MakeResult("error", kUnreadable);

  const auto planned = PlanSize(limitMB, resolution, mute, *facts);
  if (const auto* verdict = std::get_if<PlanVerdict>(&planned)) {
    return reporter.MakeResult(verdict->type, verdict->detail);
  }
  const SizePlan& plan = std::get<SizePlan>(planned);

  const auto reserved = ReserveOutput(OutputBase(inputPath, plan.suffix));
  if (!reserved) return reporter.MakeResult("error", kFolderNotWritable);
  OutputPaths paths{*reserved, TemporaryOutputPath(inputPath), {}};
  paths.passLogPrefix = PassLogPrefix(paths.temporary);

  std::optional<Event> result;
  try {
    result = RunAttempts(io.runner, {inputPath, *facts, plan, resolution, ffmpegPath, ffprobePath, paths, reporter,
                                     io.hardwareEncoder});
  } catch (...) {
    CleanUp(paths, std::nullopt);
    throw;
  }
  CleanUp(paths, result);

  if (result) return *result;
  if (cancelled.load()) return reporter.MakeResult("cancelled", kCancelledKept);
  return reporter.MakeResult("error", kCouldNotFit);
}

int CompressAll(WorkerIO& io, const Options& options, const std::string& ffmpegPath, const std::string& ffprobePath) {
  std::uint64_t successes = 0, failures = 0, skips = 0;
  const std::size_t total = options.inputs.size();
  for (std::size_t index = 0; index < total; ++index) {
    if (cancelled.load()) break;
    const std::string inputPath = StandardizePath(options.inputs[index], io.home);
    const Event result = Compress(io, inputPath, options.limitMB, options.resolution, options.mute, ffmpegPath,
                                  ffprobePath, index, total);
    Emit(io.events, result);
    const std::string type = result.value("type", std::string());
    if (type == "success") ++successes;
    else if (type == "skipped") ++skips;
    else if (type == "error") ++failures;
  }
  const int wasCancelled = cancelled.load() ? 1 : 0;
  Emit(io.events, {{"type", "finished"},
                   {"successes", successes},
                   {"failures", failures},
                   {"skips", skips},
                   {"cancelled", wasCancelled}});
  if (wasCancelled) return quillon::kExitCancelled;
  return failures != 0 ? quillon::kExitFailure : quillon::kExitSuccess;
}

}  // namespace shrinkmill

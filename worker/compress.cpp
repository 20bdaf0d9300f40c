/*
 * Takes each input through probing, planning, reservation, encoding and clean-up, and tallies the
 * results for the exit status. `CompressAll` makes a reporter per input and emits the result that
 * `Compress` returns. Steps before the reservation return directly; after it, a result is returned
 * only once `CleanUp` has run. The shared `cancelled` flag separates a stop from a failure
 * wherever a step comes back empty.
 */
#include "compress.h"

#include <cerrno>

#include "cancellation.h"
#include "encoding_passes.h"
#include "exit_statuses.h"
#include "media_kinds.h"
#include "media_probe.h"
#include "output_files.h"
#include "size_plan.h"
#include "worker_paths.h"

namespace shrinkmill {

InputReporter ReporterFor(EventWriter& events, const std::string& inputPath, std::size_t index, std::size_t total) {
  return InputReporter(events, inputPath, std::string(quillon::LastPathComponent(inputPath)), FileBytes(inputPath),
                       index, total);
}

InputResult Compress(WorkerIO& io, const InputReporter& reporter, double limitMB, Resolution resolution, bool mute,
                     const std::string& ffmpegPath, const std::string& ffprobePath) {
  const std::string& inputPath = reporter.input();
  reporter.ReportState(kReadingVideo);
  // An input below its limit is planned at its streams' own rates, which Matroska does not state.
  const bool belowLimit = BelowLimit(reporter.originalBytes(), TargetBytes(limitMB));
  auto facts = ReadMediaFacts(io.runner, ffprobePath, inputPath, reporter.originalBytes(), !mute, belowLimit);
  // Asked before the facts: a probe stopped by the signal may leave none, and that must not be
  // reported as an unreadable input.
  if (cancelled.load()) return Unplaced(ResultKind::kCancelled, kCancelledEarly);
  if (!facts) return Unplaced(ResultKind::kError, kUnreadable);

  auto planned = PlanSize(limitMB, resolution, mute, *facts);
  // The plan can settle the input by itself; nothing is reserved yet, so there is nothing to clean
  // up.
  if (auto* ended = std::get_if<InputResult>(&planned)) return std::move(*ended);
  const SizePlan& plan = std::get<SizePlan>(planned);

  // Reserved first: a read-only folder cannot be written to, however full its file system says it
  // is. A file system with no room even for the empty placeholder is full.
  int reserveError = 0;
  const auto reserved = ReserveOutput(OutputBase(inputPath, plan.suffix), &reserveError);
  if (!reserved) {
    const bool full = reserveError == ENOSPC || reserveError == EDQUOT;
    return Unplaced(ResultKind::kError, full ? kNoSpace : kFolderNotWritable);
  }
  OutputPaths paths{*reserved, TemporaryOutputPath(inputPath), {}};
  paths.passLogPrefix = PassLogPrefix(paths.temporary);

  std::optional<InputResult> result;
  const AttemptSettings first = AttemptAt(inputPath, *facts, plan, resolution, plan.videoRate);
  // Minutes of encoding that could only end on a full disk are not started.
  if (const auto freeBytes = io.freeBytes(ParentFolder(inputPath)); freeBytes && *freeBytes < first.neededBytes) {
    result = Unplaced(ResultKind::kError, kNoSpace);
  } else {
    try {
      result = RunAttempts({io, first, resolution, ffmpegPath, ffprobePath, paths, reporter});
    } catch (...) {
      // No result exists when an attempt throws, so the clean-up is told of none.
      CleanUp(paths, std::nullopt);
      throw;
    }
  }
  // Has to come before the move below, which would leave it a moved-from result.
  CleanUp(paths, result);

  // Without a result the flag decides: set, the input was stopped; clear, no attempt fitted.
  if (result) return std::move(*result);
  if (cancelled.load()) return Unplaced(ResultKind::kCancelled, kCancelledKept);
  return Unplaced(ResultKind::kError, kCouldNotFit);
}

int CompressAll(WorkerIO& io, const Options& options, const std::string& ffmpegPath, const std::string& ffprobePath) {
  std::uint64_t successes = 0, failures = 0, skips = 0;
  const std::size_t total = options.inputs.size();
  for (std::size_t index = 0; index < total; ++index) {
    // Inputs after a stop get no result event and enter no count.
    if (cancelled.load()) break;
    const std::string inputPath = StandardizePath(options.inputs[index], io.home);
    const InputReporter reporter = ReporterFor(io.events, inputPath, index, total);
    const InputResult result =
        Compress(io, reporter, options.limitMB, options.resolution, options.mute, ffmpegPath, ffprobePath);
    reporter.ReportResult(result);
    switch (result.kind) {
      case ResultKind::kSuccess:
        ++successes;
        break;
      case ResultKind::kSkipped:
        ++skips;
        break;
      case ResultKind::kError:
        ++failures;
        break;
      case ResultKind::kCancelled:
        break;
    }
  }
  // Read once, so that a signal landing between the two uses cannot make the summary and the exit
  // status disagree.
  const bool wasCancelled = cancelled.load();
  Emit(io.events, SummaryEvent(successes, failures, skips, wasCancelled));
  if (wasCancelled) return quillon::kExitCancelled;
  // Skips alone still exit as success; one failure among many successes does not.
  return failures != 0 ? quillon::kExitFailure : quillon::kExitSuccess;
}

}  // namespace shrinkmill

/*
 * Turns the run's states, progress and results into JSON lines and hands them to an EventWriter.
 * InputReporter builds the events of one input and passes them to Emit, which serializes and
 * writes in one step; SummaryEvent only builds the closing event for its caller. A progress line
 * of ffmpeg first becomes a position in the video, then a fraction scaled to the pass it belongs
 * to. A line that holds no position stops there, and no event is written.
 */
#include "event_stream.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>

#include "action_url.h"
#include "cancellation.h"
#include "home_dir.h"
#include "log_folder.h"
#include "number_text.h"
#include "unique_fd.h"
#include "worker_events.h"

namespace shrinkmill {

// A reader that is gone (the host crashed or was killed) will never see a result: the run stops
// as if cancelled, removing what it made. Other failures (a full disk under a redirected output)
// leave the line unwritten and the work goes on.
void StdoutEventWriter::WriteLine(std::string_view line) {
  // errno is looked at only after a failed write and before any other call could change it. EPIPE
  // gets here as an error because main ignores SIGPIPE; otherwise the signal would end the process
  // before its cleanup.
  if (!quillon::WriteAll(STDOUT_FILENO, line) && (errno == EPIPE || errno == ECONNRESET)) Abandon();
}

std::string SerializeEvent(const Event& event) {
  // An indent of -1 keeps the object on one line, and JSON escapes line feeds inside strings, so
  // the one added below is the only one a reader meets.
  std::string line = event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  line.push_back('\n');
  return line;
}

void Emit(EventWriter& writer, const Event& event) { writer.WriteLine(SerializeEvent(event)); }

namespace {

constexpr std::string_view kOutTimePrefix = "out_time_us=";

// The position is not clamped, and `duration` is a plain divisor, so it must be above zero.
// "out_time_us=3000000" with a duration of 12 gives 0.25.
std::optional<double> ProgressPosition(std::string_view line, double duration) {
  if (!line.starts_with(kOutTimePrefix)) return std::nullopt;
  const double microseconds = quillon::LeadingNumber(line.substr(kOutTimePrefix.size()));
  return microseconds / 1000000.0 / duration;
}

}  // namespace

std::optional<double> AnalysisFraction(std::string_view line, double duration) {
  const auto x = ProgressPosition(line, duration);
  if (!x) return std::nullopt;
  // Analysis owns the first half of the bar: position 0.25 gives 0.125, and a finished pass gives
  // 0.49, still below the 0.5 where the second pass starts.
  return std::min(0.5 * *x, 0.49);
}

std::optional<double> EncodeFraction(std::string_view line, double duration, bool secondPass) {
  const auto x = ProgressPosition(line, duration);
  if (!x) return std::nullopt;
  // Progress never claims completion, even when ffmpeg runs past the duration. Position 0.25 gives
  // 0.25 in a single pass and 0.625 in a second one, which ends at 0.995.
  const double p = std::min(std::max(*x, 0.0), 0.99);
  return secondPass ? 0.5 + 0.5 * p : p;
}

namespace member = quillon::event_member;
using quillon::WorkerEventType;
using quillon::WordOf;

namespace {

WorkerEventType EventTypeFor(ResultKind kind) {
  switch (kind) {
    case ResultKind::kSuccess:
      return WorkerEventType::kSuccess;
    case ResultKind::kSkipped:
      return WorkerEventType::kSkipped;
    case ResultKind::kCancelled:
      return WorkerEventType::kCancelled;
    case ResultKind::kError:
      break;
  }
  return WorkerEventType::kError;
}

}  // namespace

void InputReporter::ReportState(std::string_view detail) const {
  Emit(writer_, {{member::kType, WordOf(WorkerEventType::kState)},
                 {member::kName, name_},
                 {member::kIndex, index_},
                 {member::kTotal, total_},
                 {member::kDetail, detail}});
}

Event InputReporter::ResultEvent(const InputResult& result) const {
  Event event{{member::kType, WordOf(EventTypeFor(result.kind))},
              {member::kInput, input_},
              {member::kName, name_},
              {member::kOriginalBytes, originalBytes_}};
  // The placed output decides the shape of the event, not the kind: it carries either the output's
  // members or a detail, never both.
  if (result.placed) {
    event[member::kOutput] = result.placed->path;
    event[member::kOutputPercentEncoded] = quillon::PercentEncode(result.placed->path);
    event[member::kOutputBytes] = result.placed->bytes;
  } else {
    event[member::kDetail] = result.detail;
  }
  return event;
}

void InputReporter::ReportResult(const InputResult& result) const { Emit(writer_, ResultEvent(result)); }

void InputReporter::EmitProgress(double fraction) const {
  Emit(writer_, {{member::kType, WordOf(WorkerEventType::kProgress)},
                 {member::kFraction, fraction},
                 {member::kIndex, index_},
                 {member::kTotal, total_}});
}

void InputReporter::AnalysisProgress(std::string_view line, double duration) const {
  if (const auto fraction = AnalysisFraction(line, duration)) EmitProgress(*fraction);
}

void InputReporter::EncodeProgress(std::string_view line, double duration, bool secondPass) const {
  if (const auto fraction = EncodeFraction(line, duration, secondPass)) EmitProgress(*fraction);
}

Event SummaryEvent(std::uint64_t successes, std::uint64_t failures, std::uint64_t skips, bool cancelled) {
  // "cancelled" is the number 0 or 1, never a JSON boolean.
  return {{member::kType, WordOf(WorkerEventType::kFinished)},
          {member::kSuccesses, successes},
          {member::kFailures, failures},
          {member::kSkips, skips},
          {member::kCancelled, cancelled ? 1 : 0}};
}

const std::string& EncodingFailedDetail() {
  // Built at the first call, so later changes to the environment have no effect, and the reference
  // stays valid until the program exits.
  static const std::string detail = quillon::EncodingFailedText(
      quillon::PathWithTilde(quillon::LogFolder() / quillon::kCompressionLogName, quillon::HomeDir()));
  return detail;
}

}  // namespace shrinkmill

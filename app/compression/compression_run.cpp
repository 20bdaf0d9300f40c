#include "compression_run.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "action_url.h"
#include "worker_events.h"

namespace quillon {
namespace {

using nlohmann::json;
namespace member = event_member;

const json* Member(const json& event, const char* name) {
  const auto it = event.find(name);
  return it == event.end() ? nullptr : &*it;
}

std::string Text(const json& event, const char* name) {
  const json* value = Member(event, name);
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

double Number(const json& event, const char* name) {
  const json* value = Member(event, name);
  return value && value->is_number() ? value->get<double>() : 0.0;
}

// Counts never go below zero; a fractional or negative value is not a position.
std::uint64_t Unsigned(const json& event, const char* name) {
  const json* value = Member(event, name);
  if (!value) return 0;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer()) return std::max<std::int64_t>(0, value->get<std::int64_t>());
  if (value->is_number_float()) {
    const double d = value->get<double>();
    return d >= 1 && d < 1.8e19 ? static_cast<std::uint64_t>(d) : 0;
  }
  return 0;
}

bool Flag(const json& event, const char* name) {
  const json* value = Member(event, name);
  if (!value) return false;
  if (value->is_boolean()) return value->get<bool>();
  return value->is_number() && value->get<double>() != 0;
}

// The decimal text of a JSON number as the worker wrote it.
std::string CountText(const json& event, const char* name) {
  const json* value = Member(event, name);
  return value && value->is_number() ? value->dump() : std::string("0");
}

// "%.2f" with a full stop whatever the locale: the application sets the user's
// locale at start, and printf would then write "2,50".
std::string TwoDecimals(double value) {
  char text[400];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 2);
  return std::string(text, result.ptr);
}

}  // namespace

void ApplyEvent(CompressionRun& run, const json& event) {
  const std::optional<WorkerEventType> type = ReadWorkerEventType(Text(event, member::kType));
  if (!type) return;
  switch (*type) {
    case WorkerEventType::kState:
      if (run.cancelling) return;
      run.title = std::to_string(Unsigned(event, member::kIndex) + 1) + " of " +
                  std::to_string(Unsigned(event, member::kTotal)) + " · " + Text(event, member::kName);
      run.status = Text(event, member::kDetail);
      run.barMode = BarMode::Indeterminate;
      run.barAnimating = true;
      return;
    case WorkerEventType::kProgress: {
      if (run.cancelling) return;
      const double total = static_cast<double>(std::max<std::uint64_t>(Unsigned(event, member::kTotal), 1));
      run.barMode = BarMode::Determinate;
      run.barValue =
          (Number(event, member::kFraction) + static_cast<double>(Unsigned(event, member::kIndex))) * 100 / total;
      return;
    }
    case WorkerEventType::kSuccess: {
      // A success without an output still reports its sizes but gives nothing to reveal.
      // The exact bytes of the path, which "output" loses when they are not UTF-8.
      std::string output = Text(event, member::kOutput);
      if (auto exact = PercentDecode(Text(event, member::kOutputPercentEncoded)); exact && !exact->empty()) {
        output = std::move(*exact);
      }
      if (!output.empty()) {
        run.outputs.push_back(output);
        run.revealVisible = true;
      }
      run.results.push_back(Text(event, member::kName) + "\n" +
                            TwoDecimals(Number(event, member::kOriginalBytes) / 1e6) + " MB → " +
                            TwoDecimals(Number(event, member::kOutputBytes) / 1e6) + " MB");
      return;
    }
    case WorkerEventType::kError:
    case WorkerEventType::kSkipped:
    case WorkerEventType::kCancelled:
      run.results.push_back(Text(event, member::kName) + "\n" + Text(event, member::kDetail));
      return;
    case WorkerEventType::kFinished: {
      run.receivedSummary = true;
      const bool cancelled = Flag(event, member::kCancelled);
      run.title = cancelled ? "Compression cancelled" : "Compression complete";
      run.status = CountText(event, member::kSuccesses) + " compressed · " + CountText(event, member::kSkips) +
                   " skipped · " + CountText(event, member::kFailures) + " failed. Originals kept.";
      run.barMode = BarMode::Determinate;
      if (cancelled) {
        run.status += " Remaining files cancelled.";
      } else {
        run.barValue = 100;
      }
      return;
    }
  }
}

void EndOfRun(CompressionRun& run) {
  if (!run.receivedSummary) run.status = run.cancelling ? kCancelledStatus : kStoppedStatus;
  Finish(run);
}

void Finish(CompressionRun& run) {
  run.running = false;
  run.barAnimating = false;
  run.barMode = BarMode::Determinate;
  run.cancelTitle = "Done";
  run.cancelEnabled = true;
}

CancelAction RequestCancel(CompressionRun& run) {
  if (!run.running) return CancelAction::CloseWindow;
  if (run.cancelling) return CancelAction::Nothing;
  run.cancelling = true;
  run.cancelEnabled = false;
  run.status = kCancellingStatus;
  return CancelAction::Terminate;
}

}  // namespace quillon

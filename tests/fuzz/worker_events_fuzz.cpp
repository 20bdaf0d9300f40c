// Any worker output, arriving in pieces of any size, with cancel requests between lines,
// then the end of the run: the window's state never depends on how the bytes were cut,
// and the run always ends as a finished window.

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "compression_run.h"
#include "line_framer.h"
#include "property.h"
#include "worker_event.h"
#include "worker_events.h"

namespace {

using namespace quillon;

struct Outcome {
  CompressionRun run;
  std::size_t lines = 0;
  bool summarised = false;  // a line decoded as the run's closing event
};

// Reads as the controller does: whole lines only, the tail left at the end is dropped.
Outcome Play(std::string_view output, const std::vector<std::size_t>& cuts, const std::set<std::size_t>& cancelAtLine) {
  Outcome outcome;
  outcome.run.running = true;
  LineFramer framer;
  std::size_t start = 0;
  auto takeLines = [&] {
    while (const auto line = framer.NextLine()) {
      if (cancelAtLine.contains(outcome.lines)) RequestCancel(outcome.run);
      ++outcome.lines;
      const auto event = DecodeEventLine(*line);
      if (!event) continue;
      ApplyEvent(outcome.run, *event);
      const auto type = event->find(event_member::kType);
      outcome.summarised = outcome.summarised || (type != event->end() && type->is_string() &&
                                                  ChoiceOf<WorkerEventType>(type->get<std::string>()) ==
                                                      WorkerEventType::kFinished);
    }
  };
  for (const std::size_t cut : cuts) {
    framer.Append(output.substr(start, cut - start));
    start = cut;
    takeLines();
  }
  framer.Append(output.substr(start));
  takeLines();
  EndOfRun(outcome.run);
  return outcome;
}

bool SameNumber(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

bool SameRun(const CompressionRun& a, const CompressionRun& b) {
  return a.title == b.title && a.status == b.status && a.barMode == b.barMode && a.barAnimating == b.barAnimating &&
         SameNumber(a.barValue, b.barValue) && a.results == b.results && a.outputs == b.outputs &&
         a.revealVisible == b.revealVisible && a.cancelTitle == b.cancelTitle && a.cancelEnabled == b.cancelEnabled &&
         a.running == b.running && a.cancelling == b.cancelling && a.receivedSummary == b.receivedSummary;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::string output = provider.ConsumeRandomLengthString(size);
  std::set<std::size_t> cancelAtLine;
  std::vector<std::size_t> cuts;
  while (provider.remaining_bytes() > 0) {
    if (provider.ConsumeBool()) {
      cancelAtLine.insert(provider.ConsumeIntegralInRange<std::size_t>(0, 64));
    } else {
      cuts.push_back(provider.ConsumeIntegralInRange<std::size_t>(0, output.size()));
    }
  }
  std::sort(cuts.begin(), cuts.end());

  const Outcome cut = Play(output, cuts, cancelAtLine);
  const Outcome whole = Play(output, {}, cancelAtLine);
  QUILLON_REQUIRE(cut.lines == whole.lines);
  QUILLON_REQUIRE(whole.run.receivedSummary == whole.summarised);
  QUILLON_REQUIRE(SameRun(cut.run, whole.run));

  const CompressionRun& run = whole.run;
  QUILLON_REQUIRE(!run.running && !run.barAnimating && run.barMode == BarMode::Determinate);
  QUILLON_REQUIRE(run.cancelTitle == "Done" && run.cancelEnabled);
  QUILLON_REQUIRE(run.cancelling == (!cancelAtLine.empty() && *cancelAtLine.begin() < whole.lines));
  if (!run.receivedSummary) QUILLON_REQUIRE(run.status == (run.cancelling ? kCancelledStatus : kStoppedStatus));
  QUILLON_REQUIRE(run.revealVisible == !run.outputs.empty());
  QUILLON_REQUIRE(run.results.size() <= whole.lines && run.outputs.size() <= run.results.size());
  // Once ended, the button only closes the window.
  CompressionRun ended = run;
  QUILLON_REQUIRE(RequestCancel(ended) == CancelAction::CloseWindow);
  return 0;
}

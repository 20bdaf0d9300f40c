#include "compression_run.h"

#include <libintl.h>

#include <algorithm>
#include <cstdint>

#include <QLocale>

#include "action_url.h"
#include "translation.h"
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

// Two decimals with the user's decimal separator ("2,50" in German), from Qt's locale: the C
// library's follows whatever setlocale the process made. No group separator, as file
// managers write sizes.
std::string TwoDecimals(double value) {
  QLocale locale;
  locale.setNumberOptions(QLocale::OmitGroupSeparator);
  return locale.toString(value, 'f', 2).toStdString();
}

// A worker's state or result text in the user's language. The worker writes English, its
// contract with every reader; the catalog holds its texts.
std::string ShownDetail(const std::string& detail) {
  if (detail.empty()) return detail;  // the catalog's empty entry is its header
  if (const auto log = EncodingFailedLog(detail)) return WithArguments(_(kEncodingFailedPattern), {*log});
  return _(detail.c_str());
}

}  // namespace

void ApplyEvent(CompressionRun& run, const json& event) {
  const std::optional<WorkerEventType> type = ChoiceOf<WorkerEventType>(Text(event, member::kType));
  if (!type) return;
  switch (*type) {
    case WorkerEventType::kState:
      if (run.cancelling) return;
      // TRANSLATORS: %1 is the video's number, %2 how many there are, %3 the video's file name.
      run.title = WithArguments(_("%1 of %2 · %3"), {std::to_string(Unsigned(event, member::kIndex) + 1),
                                                    std::to_string(Unsigned(event, member::kTotal)),
                                                    Text(event, member::kName)});
      run.status = ShownDetail(Text(event, member::kDetail));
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
      // TRANSLATORS: the original's size and the compressed video's, in megabytes.
      run.results.push_back(Text(event, member::kName) + "\n" +
                            WithArguments(_("%1 MB → %2 MB"),
                                          {TwoDecimals(Number(event, member::kOriginalBytes) / 1e6),
                                           TwoDecimals(Number(event, member::kOutputBytes) / 1e6)}));
      return;
    }
    case WorkerEventType::kError:
    case WorkerEventType::kSkipped:
    case WorkerEventType::kCancelled:
      run.results.push_back(Text(event, member::kName) + "\n" + ShownDetail(Text(event, member::kDetail)));
      return;
    case WorkerEventType::kFinished: {
      run.receivedSummary = true;
      const bool cancelled = Flag(event, member::kCancelled);
      run.title = cancelled ? _("Compression cancelled") : _("Compression complete");
      const auto count = [&event](const char* name, const char* pattern) {
        return WithArguments(pattern, {CountText(event, name)});
      };
      const auto n = [&event](const char* name) { return static_cast<unsigned long>(Unsigned(event, name)); };
      // TRANSLATORS: %1 is how many videos were compressed.
      const std::string successes = count(member::kSuccesses, dngettext(kTextDomain, "%1 compressed", "%1 compressed",
                                                                        n(member::kSuccesses)));
      const std::string skips =
          // TRANSLATORS: %1 is how many videos were skipped.
          count(member::kSkips, dngettext(kTextDomain, "%1 skipped", "%1 skipped", n(member::kSkips)));
      const std::string failures =
          // TRANSLATORS: %1 is how many videos failed.
          count(member::kFailures, dngettext(kTextDomain, "%1 failed", "%1 failed", n(member::kFailures)));
      // TRANSLATORS: the three counts above, in this order in English.
      run.status = WithArguments(_("%1 · %2 · %3. Originals kept."), {successes, skips, failures});
      run.barMode = BarMode::Determinate;
      if (cancelled) {
        run.status += std::string(" ") + _("Remaining files cancelled.");
      } else {
        run.barValue = 100;
      }
      return;
    }
  }
}

void EndOfRun(CompressionRun& run) {
  if (!run.receivedSummary) run.status = run.cancelling ? _(kCancelledStatus) : _(kStoppedStatus);
  Finish(run);
}

void Finish(CompressionRun& run) {
  run.running = false;
  run.barAnimating = false;
  run.barMode = BarMode::Determinate;
  run.cancelTitle = _("Done");
  run.cancelEnabled = true;
}

CancelAction RequestCancel(CompressionRun& run) {
  if (!run.running) return CancelAction::CloseWindow;
  if (run.cancelling) return CancelAction::Nothing;
  run.cancelling = true;
  run.cancelEnabled = false;
  run.status = _(kCancellingStatus);
  return CancelAction::Terminate;
}

}  // namespace quillon

#pragma once
// What the compression window shows for one run, as plain state: the effect of each
// worker event, of the end of the run and of a cancel request. The window only
// renders this state.

#include <nlohmann/json.hpp>

#include "translation.h"
#include <string>
#include <vector>

namespace quillon {

inline constexpr const char* kPreparingTitle = N_("Preparing video…");
inline constexpr const char* kKeptStatus = N_("Your original files will be kept.");
inline constexpr const char* kCancellingStatus = N_("Cancelling… Completed files will be kept.");
inline constexpr const char* kCancelledStatus = N_("Cancelled. Original files kept.");
inline constexpr const char* kStoppedStatus =
    N_("Compression stopped unexpectedly. Original files kept. See the compression log for details.");

enum class BarMode { Indeterminate, Determinate };

struct CompressionRun {
  std::string title = _(kPreparingTitle);
  std::string status = _(kKeptStatus);
  BarMode barMode = BarMode::Indeterminate;
  bool barAnimating = false;
  double barValue = 0;  // as computed; the widget clamps only for display
  std::vector<std::string> results;  // one entry per result, without the separating blank line
  std::vector<std::string> outputs;  // output paths of "success" events, in arrival order
  bool revealVisible = false;
  std::string cancelTitle = _("Cancel");
  bool cancelEnabled = true;
  bool running = false;
  bool cancelling = false;
  bool receivedSummary = false;
};

// Applies one decoded worker event; unknown types and unread members are ignored.
void ApplyEvent(CompressionRun& run, const nlohmann::json& event);

// The worker's output has closed: explains a run that ended without a summary, then finishes.
void EndOfRun(CompressionRun& run);

// Ends the run in the window: the bar stops, the button reads "Done".
void Finish(CompressionRun& run);

// What the user's cancel (or close) request asks of the controller.
enum class CancelAction { CloseWindow, Nothing, Terminate };
CancelAction RequestCancel(CompressionRun& run);

}  // namespace quillon

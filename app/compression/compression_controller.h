#pragma once
// The compression window: runs one Shrinkmill worker for a request's videos and
// shows its progress and results.

#include <QObject>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "compression_options_record.h"
#include "compression_run.h"
#include "host_paths.h"

namespace quillon {

class CompressionWindow;

// Figures of the hand-over from the output reader to the main thread.
struct ReaderCounters {
  std::atomic<bool> reaped{false};
  std::atomic<bool> endOfRunPosted{false};
  std::atomic<long long> queuedEvents{0};  // posted by the reader, not yet applied
  std::atomic<long long> peakQueuedEvents{0};
};

class CompressionController : public QObject, public std::enable_shared_from_this<CompressionController> {
  Q_OBJECT
 public:
  // Builds the window without showing it. Must be owned by a std::shared_ptr before start().
  // paths are the bytes the file system knows them by; they need not be UTF-8.
  CompressionController(std::vector<std::string> paths, CompressionOptionsRecord options,
                        std::filesystem::path resourcesDir = BundleResourcesDir());
  ~CompressionController() override;

  // Fired on the main thread, once, when the window is about to close.
  std::function<void()> onClose;

  // Shows the window and launches the worker. Called once, after onClose is set.
  void start();

  // The "Cancel"/"Done" button: cancels a running run (SIGTERM at most once), else closes the window.
  void cancelOrClose();
  // The "Show in Finder" button: selects every output so far in the file manager.
  void reveal();

  const CompressionRun& run() const { return run_; }
  CompressionWindow* window() const { return window_; }
  long long peakQueuedEvents() const { return counters_->peakQueuedEvents.load(); }
  // The reader has reaped the worker and queued the end-of-run step.
  bool readerDone() const { return counters_->endOfRunPosted.load(); }

  // How many decoded events the reader hands to the main thread in one posted call;
  // 0 hands over everything one read produced. 1 posts each event on its own.
  static inline size_t eventsPerPost = 0;

 private:
  static void ReadOutput(CompressionController* controller, std::shared_ptr<ReaderCounters> counters, int stdoutFd,
                         pid_t pid, int logFd, size_t eventsPerPost);
  void ApplyEvents(const std::vector<nlohmann::json>& events);
  void EndOfRunStep();
  bool windowShouldClose();
  void windowWillClose();

  std::vector<std::string> paths_;
  CompressionOptionsRecord options_;
  std::filesystem::path resourcesDir_;
  CompressionRun run_;
  CompressionWindow* window_;
  pid_t pid_ = -1;
  int pidFd_ = -1;
  bool terminateSent_ = false;
  std::shared_ptr<ReaderCounters> counters_ = std::make_shared<ReaderCounters>();
  // Holds this controller from the reader's start until the end-of-run step has run
  // on the main thread, so that it is never released on the reader's thread nor by
  // a queued call that the application's teardown discards.
  std::shared_ptr<CompressionController> keepAlive_;
};

}  // namespace quillon

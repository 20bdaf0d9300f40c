#pragma once
// The compression window: runs one Shrinkmill worker for a request's videos and
// shows its progress and results.

#include <QObject>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "child_exit_watcher.h"
#include "child_launcher.h"
#include "compression_options_record.h"
#include "compression_run.h"
#include "host_paths.h"
#include "line_framer.h"
#include "unique_fd.h"

class QSocketNotifier;

namespace quillon {

class CompressionWindow;

// Everything runs on the main thread: the worker's output and its exit are watched by
// socket notifiers, so events are applied in the order written and the end of the run
// comes after the last of them.
class CompressionController : public QObject {
  Q_OBJECT
 public:
  // Builds the window without showing it. paths are the bytes the file system knows
  // them by; they need not be UTF-8. A worker still running when the controller goes
  // is stopped and reaped.
  CompressionController(std::vector<std::string> paths, CompressionOptionsRecord options,
                        std::filesystem::path resourcesDir = BundleResourcesDir(), QObject* parent = nullptr);
  ~CompressionController() override;

  // Fired on the main thread, once, when the window is about to close. The owner may
  // delete the controller later (deleteLater), never from inside the callback.
  std::function<void()> onClose;

  // Launches the worker and shows the window. Called once, after onClose is set.
  void start();

  // The "Cancel"/"Done" button: cancels a running run (SIGTERM at most once), else closes the window.
  void cancelOrClose();
  // The "Show in Folder" button: selects every output so far in the file manager.
  void reveal();

  const CompressionRun& run() const { return run_; }
  CompressionWindow* window() const { return window_.get(); }
  // How the worker ended; none before it has been reaped, or when it never started.
  const std::optional<ChildEnd>& workerEnd() const { return workerEnd_; }

 private:
  void readOutput();
  void workerExited(pid_t pid, const ChildEnd& end);
  bool windowShouldClose();
  void windowWillClose();

  std::vector<std::string> paths_;  // until the worker starts, which takes them
  CompressionOptionsRecord options_;
  std::filesystem::path resourcesDir_;
  CompressionRun run_;
  // A top-level window has no parent to own it.
  std::unique_ptr<CompressionWindow> window_;
  ChildProcess worker_;
  UniqueFd log_;
  LineFramer framer_;
  std::optional<ChildEnd> workerEnd_;
  bool terminateSent_ = false;
  // Declared after what they watch, so that they go first.
  std::unique_ptr<QSocketNotifier> outputNotifier_;
  std::unique_ptr<ChildExitWatcher> exitWatcher_;
};

}  // namespace quillon

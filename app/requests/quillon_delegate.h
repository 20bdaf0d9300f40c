#pragma once
// The host application's delegate: turns action URLs into work (conversion script
// runs and compression windows), keeps that work alive, and ends the application
// when none is left.

#include <QObject>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "action_vocabulary.h"
#include "child_exit_watcher.h"
#include "child_launcher.h"
#include "compression_controller.h"
#include "compression_options_dialog.h"
#include "compression_options_record.h"
#include "desktop_notice.h"
#include "host_paths.h"

namespace quillon {

// The idle rule's test: nothing running, no options stage, no open window.
bool IsIdle(std::size_t tasks, int pendingDialogs, std::size_t compressions);

// What the host tells the user when the conversion script ended without its own word, which it
// gives only once its run is through (kExitSuccess, kExitFailure). None then, and for an end
// whose status is unknown. `shownLog` is the log as the user reads its path.
std::optional<DesktopNotice> ConversionEndNotice(const ChildEnd& end, const std::string& shownLog);

// A running conversion script and the watch on its end.
struct ConversionTask {
  ChildProcess process;
  std::filesystem::path logFile;  // where its output goes
  std::string request;            // how the host's lines in that log name it
  // Declared after the process, so that it goes first.
  std::unique_ptr<ChildExitWatcher> ended;
};

// Orders owned tasks by address, so a task can be found by its raw pointer.
struct TaskOrder {
  using is_transparent = void;
  static const ConversionTask* Address(const std::unique_ptr<ConversionTask>& task) { return task.get(); }
  static const ConversionTask* Address(const ConversionTask* task) { return task; }
  bool operator()(const auto& left, const auto& right) const {
    return std::less<const ConversionTask*>()(Address(left), Address(right));
  }
};

class QuillonDelegate : public QObject {
  Q_OBJECT
 public:
  explicit QuillonDelegate(std::filesystem::path resourcesDir = BundleResourcesDir(), QObject* parent = nullptr);

  // Running conversion script processes; each is owned here until it has ended. One
  // still running when the delegate goes is stopped and reaped.
  std::set<std::unique_ptr<ConversionTask>, TaskOrder> tasks;
  // Open compression windows. Each controller is a child of this delegate, which ends
  // it after its window has closed, or at the latest with itself.
  std::set<CompressionController*> compressions;
  // Compress requests in their options stage.
  int pendingDialogs = 0;

  // Where the outside world comes in; the defaults are the real dialog, the
  // application's quit, the desktop's notifications and the launch-time check's delay.
  // The dialog is given the activation token of the start that asked for it, while unspent.
  std::function<std::optional<CompressionOptionsRecord>(ActivationToken&)> askForOptions =
      [](ActivationToken& activation) { return CompressionOptions(activation); };
  std::function<void()> terminate = QuitApplication;
  std::function<void(const DesktopNotice&)> notify = [](const DesktopNotice& notice) { ShowDesktopNotice(notice); };
  std::chrono::milliseconds launchCheckDelay{3000};

  void applicationDidFinishLaunching();
  // `activation` is the token of the start that brought the URLs; only an options
  // dialog among them spends it. URLs stay the bytes they came as: a selection of
  // thousands of files makes one URL of megabytes, which no conversion should copy.
  void openURLs(const std::vector<std::string>& urls, ActivationToken& activation);
  void openURLs(const std::vector<std::string>& urls);
  void handleConversionURL(std::string_view url, ActivationToken& activation);
  void handleConversionURL(std::string_view url);
  // Paths are the bytes the file system knows them by; they need not be UTF-8.
  void startCompression(std::vector<std::string> paths, const CompressionOptionsRecord& options);
  void startConversionPaths(const std::vector<std::string>& paths, AudioFormat format);
  void quitWhenIdle();

 private:
  static void QuitApplication();

  void conversionEnded(ConversionTask* task, const ChildEnd& end);

  std::filesystem::path resourcesDir_;
  // openURLs calls still handling their lists (a modal dialog can nest one in another).
  int handOversInProgress_ = 0;
  // An idle check asked for during a hand-over, made once the hand-over has been taken in.
  bool idleCheckDeferred_ = false;
};

}  // namespace quillon

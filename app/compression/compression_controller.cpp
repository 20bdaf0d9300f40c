#include "compression_controller.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "compression_window.h"
#include "file_manager_reveal.h"
#include "log_folder.h"
#include "worker_arguments.h"
#include "worker_event.h"

namespace quillon {
namespace {

constexpr const char* kWorkerName = "Shrinkmill";

}  // namespace

CompressionController::CompressionController(std::vector<std::string> paths, CompressionOptionsRecord options,
                                             std::filesystem::path resourcesDir, QObject* parent)
    : QObject(parent),
      paths_(std::move(paths)),
      options_(std::move(options)),
      resourcesDir_(std::move(resourcesDir)),
      window_(std::make_unique<CompressionWindow>()) {
  window_->onCancelOrClose = [this] { cancelOrClose(); };
  window_->onReveal = [this] { reveal(); };
  window_->shouldClose = [this] { return windowShouldClose(); };
  window_->willClose = [this] { windowWillClose(); };
}

CompressionController::~CompressionController() = default;

void CompressionController::start() {
  run_.running = true;
  // The worker starts before the window shows: nothing it reports is read before the
  // window is up, and its probing of the first video runs while the window is mapped.

  // A log that cannot be opened must not stop the run.
  log_ = OpenAppendLog(LogFolder() / kCompressionLogName);
  UniqueFd nullDevice;
  if (!log_.valid()) nullDevice.reset(open("/dev/null", O_WRONLY | O_CLOEXEC));
  const int errorFd = log_.valid() ? log_.get() : nullDevice.get();

  // The worker must hear SIGTERM whatever this process blocks or ignores.
  // A worker missing from the resources fails here, with the system's own description.
  worker_ = ChildProcess::Start((resourcesDir_ / kWorkerName).string(), WorkerArguments(options_, std::move(paths_)),
                                {.nullInput = true, .outputPipe = true, .error = errorFd}, {SIGTERM, SIGINT, SIGPIPE});
  if (worker_.error()) {
    log_.reset();
    run_.status = std::strerror(worker_.error());
    Finish(run_);
  }
  window_->Render(run_);
  window_->show();
  window_->raise();
  if (worker_.error()) return;
  outputNotifier_ = std::make_unique<QSocketNotifier>(worker_.output().get(), QSocketNotifier::Read);
  connect(outputNotifier_.get(), &QSocketNotifier::activated, this, &CompressionController::readOutput);
}

// One read per wake-up, its events applied and rendered together: a flooding worker
// costs the event loop at most one buffer's worth of work between other events.
void CompressionController::readOutput() {
  char buffer[64 * 1024];
  const ssize_t count = read(worker_.output().get(), buffer, sizeof buffer);
  if (count < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (count > 0) {
    framer_.Append(std::string_view(buffer, static_cast<size_t>(count)));
    while (std::optional<std::string> line = framer_.NextLine()) {
      if (std::optional<nlohmann::json> event = DecodeEventLine(*line)) ApplyEvent(run_, *event);
    }
    window_->Render(run_);
    return;
  }
  // End of file (or a broken pipe): whatever follows the last line feed is dropped.
  outputNotifier_->setEnabled(false);
  worker_.output().reset();
  const pid_t pid = worker_.pid();
  exitWatcher_ =
      std::make_unique<ChildExitWatcher>(worker_, [this, pid](const ChildEnd& end) { workerExited(pid, end); });
}

void CompressionController::workerExited(pid_t pid, const ChildEnd& end) {
  workerEnd_ = end;
  if (log_.valid()) {
    WriteAll(log_.get(), std::string(kWorkerName) + " (process " + std::to_string(pid) + ") " +
                             DescribeChildEnd(end) + "\n");
  }
  log_.reset();
  EndOfRun(run_);
  window_->Render(run_);
}

void CompressionController::cancelOrClose() {
  switch (RequestCancel(run_)) {
    case CancelAction::CloseWindow:
      window_->close();
      return;
    case CancelAction::Nothing:
      return;
    case CancelAction::Terminate:
      // Once reaped there is no worker to stop; between its exit and the reaping the signal finds none.
      if (!terminateSent_ && worker_.pid() > 0) {
        terminateSent_ = true;
        worker_.Signal(SIGTERM);
      }
      window_->Render(run_);
      return;
  }
}

void CompressionController::reveal() { RevealInFileManager(run_.outputs); }

bool CompressionController::windowShouldClose() {
  if (!run_.running) return true;
  cancelOrClose();
  return false;
}

void CompressionController::windowWillClose() {
  std::function<void()> callback = std::move(onClose);
  onClose = nullptr;
  if (callback) callback();
}

}  // namespace quillon

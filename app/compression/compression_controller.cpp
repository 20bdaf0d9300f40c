#include "compression_controller.h"

#include <QMetaObject>

#include <system_error>
#include <thread>

#include "compression_window.h"
#include "file_manager_reveal.h"
#include "line_framer.h"
#include "worker_arguments.h"
#include "worker_event.h"
#include "worker_process.h"

namespace quillon {
namespace {

constexpr const char* kLogName = "Vantrel Compression.log";

void Post(const std::shared_ptr<CompressionController>& context, std::function<void()> step) {
  QMetaObject::invokeMethod(context.get(), std::move(step), Qt::QueuedConnection);
}

}  // namespace

CompressionController::CompressionController(QStringList paths, CompressionOptionsRecord options,
                                             std::filesystem::path resourcesDir)
    : paths_(std::move(paths)),
      options_(std::move(options)),
      resourcesDir_(std::move(resourcesDir)),
      window_(new CompressionWindow) {
  window_->onCancelOrClose = [this] { cancelOrClose(); };
  window_->onReveal = [this] { reveal(); };
  window_->shouldClose = [this] { return windowShouldClose(); };
  window_->willClose = [this] { windowWillClose(); };
}

CompressionController::~CompressionController() {
  window_->onCancelOrClose = nullptr;
  window_->onReveal = nullptr;
  window_->shouldClose = nullptr;
  window_->willClose = nullptr;
  window_->hide();
  // We may be inside the window's own close handling; let it unwind first.
  window_->deleteLater();
  CloseFd(pidFd_);
}

void CompressionController::start() {
  // The reader keeps the controller alive; take that reference before anything starts.
  std::shared_ptr<CompressionController> self = shared_from_this();
  run_.running = true;
  window_->Render(run_);
  window_->show();
  window_->raise();
  window_->activateWindow();

  std::error_code error;
  std::filesystem::path worker = resourcesDir_ / "Shrinkmill";
  if (!std::filesystem::exists(worker, error)) worker = "/nonexistent";

  // A log that cannot be opened must not stop the run.
  int logFd = OpenAppendLog(kLogName).value_or(-1);
  if (logFd < 0) logFd = OpenNullDevice();

  WorkerLaunch launch = LaunchWorker(worker, WorkerArguments(options_, paths_), logFd);
  if (!launch.ok()) {
    CloseFd(logFd);
    run_.status = launch.error;
    Finish(run_);
    window_->Render(run_);
    return;
  }
  pid_ = launch.pid;
  pidFd_ = launch.pidFd;
  try {
    std::thread(ReadOutput, std::move(self), launch.stdoutFd, launch.pid, logFd, eventsPerPost).detach();
  } catch (const std::system_error& failure) {
    // Without a reader nobody would ever reap the worker: stop it here.
    Terminate(pidFd_, pid_, false);
    CloseFd(launch.stdoutFd);
    WaitForExit(pid_);
    CloseFd(logFd);
    CloseFd(pidFd_);
    pidFd_ = -1;
    pid_ = -1;
    run_.status = failure.code().message();
    Finish(run_);
    window_->Render(run_);
  }
}

void CompressionController::ReadOutput(std::shared_ptr<CompressionController> self, int stdoutFd, pid_t pid,
                                       int logFd, size_t eventsPerPost) {
  const std::shared_ptr<ReaderCounters> counters = self->counters_;  // set once, before the thread starts
  std::vector<nlohmann::json> batch;
  auto post = [&] {
    if (batch.empty()) return;
    const long long queued = counters->queuedEvents += static_cast<long long>(batch.size());
    long long peak = counters->peakQueuedEvents.load();
    while (queued > peak && !counters->peakQueuedEvents.compare_exchange_weak(peak, queued)) {
    }
    Post(self, [self, events = std::move(batch)] { self->ApplyEvents(events); });
    batch.clear();
  };

  LineFramer framer;
  std::vector<char> buffer(64 * 1024);
  while (const size_t n = ReadSome(stdoutFd, buffer.data(), buffer.size())) {
    framer.Append(std::string_view(buffer.data(), n));
    while (std::optional<std::string> line = framer.NextLine()) {
      if (std::optional<nlohmann::json> event = DecodeEventLine(*line)) batch.push_back(std::move(*event));
      if (eventsPerPost > 0 && batch.size() >= eventsPerPost) post();
    }
    post();
  }
  CloseFd(stdoutFd);
  WaitForExit(pid);
  counters->reaped = true;
  CloseFd(logFd);
  // The posted step takes over the reader's reference, so the controller is never
  // released on this thread.
  CompressionController* controller = self.get();
  QMetaObject::invokeMethod(
      controller, [self = std::move(self)] { self->EndOfRunStep(); }, Qt::QueuedConnection);
}

void CompressionController::ApplyEvents(const std::vector<nlohmann::json>& events) {
  for (const nlohmann::json& event : events) ApplyEvent(run_, event);
  counters_->queuedEvents -= static_cast<long long>(events.size());
  window_->Render(run_);
}

void CompressionController::EndOfRunStep() {
  EndOfRun(run_);
  CloseFd(pidFd_);
  pidFd_ = -1;
  pid_ = -1;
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
      if (!terminateSent_ && pid_ > 0) {
        terminateSent_ = true;
        Terminate(pidFd_, pid_, counters_->reaped);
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

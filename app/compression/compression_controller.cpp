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

// Queued calls carry no ownership: Qt drops them if the controller is gone, and
// discarding them at the application's teardown releases nothing.
void Post(CompressionController* context, std::function<void()> step) {
  QMetaObject::invokeMethod(context, std::move(step), Qt::QueuedConnection);
}

}  // namespace

CompressionController::CompressionController(std::vector<std::string> paths, CompressionOptionsRecord options,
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
  // Inside the window's own close handling the window must outlive this call;
  // anywhere else it goes now, without queueing anything.
  if (window_->inCloseHandling()) {
    window_->deleteLater();
  } else {
    delete window_;
  }
  CloseFd(pidFd_);
}

void CompressionController::start() {
  // Fails before anything starts when the controller is not owned by a shared_ptr.
  std::shared_ptr<CompressionController> self = shared_from_this();
  run_.running = true;
  window_->Render(run_);
  window_->show();
  window_->raise();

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
  keepAlive_ = std::move(self);
  try {
    std::thread(ReadOutput, this, counters_, launch.stdoutFd, launch.pid, logFd, eventsPerPost).detach();
  } catch (const std::system_error& failure) {
    keepAlive_.reset();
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

// Touches nothing of the controller but its address: the controller stays alive
// (keepAlive_) until the end-of-run step, posted last, has run.
void CompressionController::ReadOutput(CompressionController* controller, std::shared_ptr<ReaderCounters> counters,
                                       int stdoutFd, pid_t pid, int logFd, size_t eventsPerPost) {
  std::vector<nlohmann::json> batch;
  auto post = [&] {
    if (batch.empty()) return;
    const long long queued = counters->queuedEvents += static_cast<long long>(batch.size());
    long long peak = counters->peakQueuedEvents.load();
    while (queued > peak && !counters->peakQueuedEvents.compare_exchange_weak(peak, queued)) {
    }
    Post(controller, [controller, events = std::move(batch)] { controller->ApplyEvents(events); });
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
  Post(controller, [controller] { controller->EndOfRunStep(); });
  counters->endOfRunPosted = true;  // the counters, unlike the controller, are still ours here
}

void CompressionController::ApplyEvents(const std::vector<nlohmann::json>& events) {
  for (const nlohmann::json& event : events) ApplyEvent(run_, event);
  counters_->queuedEvents -= static_cast<long long>(events.size());
  window_->Render(run_);
}

void CompressionController::EndOfRunStep() {
  // Released when this returns, as this controller's last reference if its owner has let go.
  const std::shared_ptr<CompressionController> keepAlive = std::move(keepAlive_);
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
  // The owner's callback may let go of this controller; it goes when this returns.
  const std::shared_ptr<CompressionController> self = weak_from_this().lock();
  std::function<void()> callback = std::move(onClose);
  onClose = nullptr;
  if (callback) callback();
}

}  // namespace quillon

#include "child_exit_watcher.h"

#include <QSocketNotifier>
#include <QTimer>

namespace quillon {

namespace {

constexpr int kPollMilliseconds = 250;

}  // namespace

ChildExitWatcher::ChildExitWatcher(ChildProcess& child, std::function<void(const ChildEnd&)> ended, Notice notice)
    : child_(child), ended_(std::move(ended)) {
  if (notice == Notice::kDescriptorWhenOffered && child_.pidFd() >= 0) {
    notifier_ = std::make_unique<QSocketNotifier>(child_.pidFd(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] {
      // Off before the reaping closes the descriptor it watches.
      notifier_->setEnabled(false);
      Reaped(child_.Reap());
    });
    return;
  }
  poll_ = std::make_unique<QTimer>();
  QObject::connect(poll_.get(), &QTimer::timeout, [this] {
    if (const std::optional<ChildEnd> end = child_.TryReap()) {
      poll_->stop();
      Reaped(*end);
    }
  });
  poll_->start(kPollMilliseconds);
}

ChildExitWatcher::~ChildExitWatcher() = default;

void ChildExitWatcher::Reaped(const ChildEnd& end) {
  // Called from the notifier's or timer's own signal, inside which Qt forbids deleting it.
  if (notifier_) notifier_.release()->deleteLater();
  if (poll_) poll_.release()->deleteLater();
  // Last: `ended` may destroy this watcher.
  std::function<void(const ChildEnd&)> ended = std::move(ended_);
  ended(end);
}

}  // namespace quillon

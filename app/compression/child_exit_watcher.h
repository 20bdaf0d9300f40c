#pragma once
// Watches a child's end on the Qt event loop without ever blocking it: through the child's
// process descriptor, or, on a kernel without one (before 5.3), by looking now and then.

#include <functional>
#include <memory>

#include "child_launcher.h"

class QSocketNotifier;
class QTimer;

namespace quillon {

class ChildExitWatcher {
 public:
  // How the end is noticed: kPoll is what a kernel without process descriptors gets, and
  // lets tests take that way on any kernel.
  enum class Notice { kDescriptorWhenOffered, kPoll };

  // `ended` is called once, on the event loop, with the child reaped. The child must
  // outlive the watcher, which `ended` may destroy.
  ChildExitWatcher(ChildProcess& child, std::function<void(const ChildEnd&)> ended,
                   Notice notice = Notice::kDescriptorWhenOffered);
  ~ChildExitWatcher();
  ChildExitWatcher(const ChildExitWatcher&) = delete;
  ChildExitWatcher& operator=(const ChildExitWatcher&) = delete;

 private:
  void Reaped(const ChildEnd& end);

  ChildProcess& child_;
  std::function<void(const ChildEnd&)> ended_;
  std::unique_ptr<QSocketNotifier> notifier_;
  std::unique_ptr<QTimer> poll_;
};

}  // namespace quillon

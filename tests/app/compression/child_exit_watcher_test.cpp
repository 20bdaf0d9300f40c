// The child-exit watcher on the event loop, through the process descriptor and through the
// poll that a kernel without one gets.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "child_exit_watcher.h"
#include "fake_worker.h"

namespace quillon {
namespace {

TEST(ChildExitWatcher, ReportsEachEndOnceWithTheChildReaped) {
  using Notice = ChildExitWatcher::Notice;
  const struct {
    const char* name;
    std::vector<std::string> command;
    int signal;  // sent once the watcher watches; 0 for none
    ChildEnd end;
  } cases[] = {
      {"exit", {"/bin/sh", "-c", "exit 3"}, 0, {ChildEnd::Kind::Exited, 3}},
      {"killed while watched", {"/bin/sleep", "60"}, SIGKILL, {ChildEnd::Kind::Signalled, SIGKILL}},
  };
  for (const Notice notice : {Notice::kDescriptorWhenOffered, Notice::kPoll}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (notice == Notice::kPoll ? ", polled" : ", descriptor"));
      ChildProcess child = ChildProcess::Start(c.command[0], {c.command.begin() + 1, c.command.end()}, {});
      ASSERT_EQ(child.error(), 0);
      std::vector<ChildEnd> ends;
      const ChildExitWatcher watcher(child, [&](const ChildEnd& end) { ends.push_back(end); }, notice);
      if (c.signal != 0) {
        ASSERT_TRUE(child.Signal(c.signal));
      }
      ASSERT_TRUE(testing::WaitUntil([&] { return !ends.empty(); }));
      EXPECT_EQ(ends, std::vector<ChildEnd>{c.end});
      EXPECT_EQ(child.pid(), 0) << "reaped";
    }
  }
}

}  // namespace
}  // namespace quillon

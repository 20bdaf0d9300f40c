#pragma once
// The processes whose parent is this one, read from /proc: what a benchmark or a test
// has started and not yet reaped, exited ones included.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace quillon::testing {

struct UnreapedChild {
  pid_t pid = 0;
  std::string command;  // the process name, still known once it has exited
  char state = 0;       // as /proc shows it: 'Z' once it has exited
};

std::vector<UnreapedChild> UnreapedChildren();

// Waits until this process has no child left, reaping each that ends, those handed down
// by an ending child included (for a subreaper). What still runs after the limit is
// killed; returns the names of those.
std::vector<std::string> ReapAllChildren(std::chrono::seconds limit);

}  // namespace quillon::testing

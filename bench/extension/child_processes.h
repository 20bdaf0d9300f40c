#pragma once
// The processes whose parent is this one, read from /proc: what a benchmark or a test
// has started and not yet reaped, exited ones included.

#include <sys/types.h>

#include <string>
#include <vector>

namespace quillon::testing {

struct ChildProcess {
  pid_t pid = 0;
  std::string command;  // the process name, still known once it has exited
  char state = 0;       // as /proc shows it: 'Z' once it has exited
};

std::vector<ChildProcess> ChildProcesses();

}  // namespace quillon::testing

/*
 * Finds this process's direct children through /proc and waits until none is left. ReapAllChildren
 * takes a new snapshot from ChildProcesses on each pass, collects the children that have ended
 * and, past the limit, kills those still running. An empty result means none had to be killed.
 */
#include "child_processes.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace quillon::testing {

std::vector<ChildProcess> ChildProcesses() {
  std::vector<ChildProcess> children;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    // A process may end between the listing and this read; the text is then empty and the entry is
    // skipped below.
    const std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The name may hold spaces and parentheses: it ends at the last ")".
    const auto open = text.find('(');
    const auto close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    ChildProcess child;
    pid_t parent = 0;
    // The state and the parent's id follow the name: "42 (a) b) S 7" gives the name "a) b", state
    // S and parent 7.
    std::istringstream(text.substr(close + 1)) >> child.state >> parent;
    if (parent != getpid()) continue;
    child.pid = std::stoi(name);
    child.command = text.substr(open + 1, close - open - 1);
    children.push_back(std::move(child));
  }
  return children;
}

// Takes the exit status of every child, so other code that waits for one afterwards finds nothing.
std::vector<std::string> ReapAllChildren(std::chrono::seconds limit) {
  std::vector<std::string> killed;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (auto children = ChildProcesses(); !children.empty(); children = ChildProcesses()) {
    const bool late = std::chrono::steady_clock::now() > deadline;
    for (const ChildProcess& child : children) {
      // A child in state Z has already ended and only needs collecting, so it is not reported as
      // killed.
      if (late && child.state != 'Z') {
        killed.push_back(child.command);
        kill(child.pid, SIGKILL);
        waitpid(child.pid, nullptr, 0);
      } else {
        waitpid(child.pid, nullptr, WNOHANG);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return killed;
}

}  // namespace quillon::testing

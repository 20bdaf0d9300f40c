/*
 * Finds the children of this process by scanning /proc and clears them away. UnreapedChildren
 * turns the stat text of each numeric folder into a pid, state and name, keeping those whose
 * parent is this process. ReapAllChildren lists them afresh each round until none is left, reaping
 * what has ended and killing what outlasts the limit.
 */
#include "unreaped_children.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <thread>

#include "unique_fd.h"

namespace quillon::testing {
namespace {

// A process may end between the listing and the read; its stat then reads as nothing.
std::string ReadStat(const std::filesystem::path& path) {
  const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return {};
  std::string text;
  char buffer[512];
  ssize_t count;
  while ((count = read(fd.get(), buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(count));
  return count < 0 ? std::string() : text;
}

}  // namespace

std::vector<UnreapedChild> UnreapedChildren() {
  std::vector<UnreapedChild> children;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string text = ReadStat(entry.path() / "stat");
    // The name may hold spaces and parentheses: it ends at the last ")".
    const auto open = text.find('(');
    const auto close = text.rfind(')');
    // The empty text of a process that has gone has no parentheses and is dropped here.
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    UnreapedChild child;
    pid_t parent = 0;
    // For "12 (a) b) S 7" this reads state S and parent 7.
    std::istringstream(text.substr(close + 1)) >> child.state >> parent;
    if (parent != getpid()) continue;
    child.pid = std::stoi(name);
    child.command = text.substr(open + 1, close - open - 1);
    children.push_back(std::move(child));
  }
  return children;
}

std::vector<std::string> ReapAllChildren(std::chrono::seconds limit) {
  std::vector<std::string> killed;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (auto children = UnreapedChildren(); !children.empty(); children = UnreapedChildren()) {
    const bool late = std::chrono::steady_clock::now() > deadline;
    for (const UnreapedChild& child : children) {
      // A child in state Z has already ended: it is reaped below and not reported, even after the
      // limit.
      if (late && child.state != 'Z') {
        killed.push_back(child.command);
        kill(child.pid, SIGKILL);
        waitpid(child.pid, nullptr, 0);
      } else {
        // WNOHANG returns at once for a child still running, so one slow child does not hold up
        // the others.
        waitpid(child.pid, nullptr, WNOHANG);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return killed;
}

}  // namespace quillon::testing

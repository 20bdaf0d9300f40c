#pragma once
// Starting a program as a child process and seeing it to its end, with POSIX calls only:
// the one way the worker starts its tools and the host starts the worker.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "unique_fd.h"

namespace quillon {

// Where the child's standard streams go; a descriptor of -1 leaves ours.
struct ChildStreams {
  bool nullInput = false;   // standard input from the null device
  bool outputPipe = false;  // standard output on a new pipe, read through ChildProcess::output()
  int output = -1;          // otherwise this descriptor
  int error = -1;
};

// How a child ended.
struct ChildEnd {
  enum class Kind { Exited, Signalled, Unknown };
  Kind kind = Kind::Unknown;  // Unknown: the wait failed (with SIGCHLD ignored the system reaps the child)
  int number = 0;             // the exit code, or the number of the signal
  bool operator==(const ChildEnd&) const = default;
};

// "exited with status 1", "killed by signal 15 (Terminated)", "ended, but its status is unknown".
std::string DescribeChildEnd(const ChildEnd& end);

class ChildProcess {
 public:
  // Starts `program` (a path: no shell, no search) with `program` as argument 0, then
  // `arguments`. The child starts with no signal blocked and `defaultSignals` at their
  // default action, whatever this process does with them. It inherits our environment
  // without a launch token (activation_token.h), with each "NAME=value" of `setVariables`
  // in place of that name's own. When the start
  // fails, error() holds the errno value and there is no child.
  static ChildProcess Start(const std::string& program, const std::vector<std::string>& arguments,
                            const ChildStreams& streams, const std::vector<int>& defaultSignals = {},
                            const std::vector<std::string>& setVariables = {});

  ChildProcess() = default;
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  // A child not yet reaped is sent SIGTERM and waited for: none outlives its owner.
  ~ChildProcess();

  int error() const { return error_; }
  // 0 when there is no child, also once it has been reaped.
  pid_t pid() const { return pid_; }
  // Readable once the child has exited; -1 once reaped, or when the kernel offers none.
  int pidFd() const { return pidFd_.get(); }
  // The read end of the child's standard output, with ChildStreams::outputPipe.
  UniqueFd& output() { return output_; }

  // Through the process descriptor, so that a reused id is never hit. False when nothing was sent.
  bool Signal(int number);
  // Blocks until the child has exited, leaving it unreaped: its id stays reserved until Reap.
  void WaitForExit();
  // Blocks until the child has exited, then reaps it.
  ChildEnd Reap();
  // Reaps the child if it has exited; nothing while it runs.
  std::optional<ChildEnd> TryReap();

 private:
  std::optional<ChildEnd> ReapWith(int options);
  void Release();

  pid_t pid_ = 0;
  int error_ = 0;
  UniqueFd pidFd_;
  UniqueFd output_;
};

}  // namespace quillon

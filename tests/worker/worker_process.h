#pragma once
// Runs the real Shrinkmill program and collects its events, status and standard error.

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace shrinkmill::testing {

struct ProgramRun {
  int status = -1;  // exit code, or KilledBySignalStatus
  std::string out;
  std::string err;
  std::vector<nlohmann::json> events;
  bool framingOk = true;  // every line of standard output was one JSON object
};

struct ProgramStart {
  std::string program;                 // a path, or a bare name looked up in `path`
  std::vector<std::string> arguments;  // after argument 0
  std::string path;                    // PATH for a bare name
  std::function<void(const nlohmann::json& event, pid_t worker)> onEvent;
  std::string directory = {};  // working folder, when not ours
  bool childSignalIgnored = false;  // start it with SIGCHLD ignored, as some launchers do
};

ProgramRun RunProgram(const ProgramStart& start);

// Starts `program` with `arguments` (after argument 0), its standard output on `out` and, when
// `err` is not -1, its standard error on `err`; the caller reads and waits. -1 when it fails.
pid_t SpawnWithOutput(const std::string& program, const std::vector<std::string>& arguments, int out, int err = -1);

// Exit code, or KilledBySignalStatus, of a wait status.
int ExitCode(int waitStatus);

// Reads `descriptor` to its end into `text`, closes it, then waits for `pid`; returns its exit code.
int ReadToEndAndWait(int descriptor, pid_t pid, std::string& text);

// Reads a whole stream of event lines; false when a line is not a JSON object.
bool ParseEvents(const std::string& text, std::vector<nlohmann::json>& events);

}  // namespace shrinkmill::testing

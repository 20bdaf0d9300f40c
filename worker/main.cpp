// Shrinkmill: compresses videos below a size limit with the ffmpeg and ffprobe beside it,
// reporting JSON events on standard output.

#include <csignal>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "cancellation.h"
#include "child_process.h"
#include "command_line.h"
#include "compress.h"
#include "hardware_encoder.h"
#include "event_stream.h"
#include "exit_statuses.h"
#include "home_dir.h"
#include "worker_paths.h"

int main(int argc, char** argv) {
  using namespace shrinkmill;
  InstallStopHandler();
  // A reader that went away must not kill us before the temporary files are removed.
  std::signal(SIGPIPE, SIG_IGN);
  // A launcher may leave SIGCHLD ignored, and then no child's exit status could be read.
  std::signal(SIGCHLD, SIG_DFL);

  if (argc < 5) {
    const std::string usage = UsageText() + "\n";
    [[maybe_unused]] const ssize_t ignored = write(STDERR_FILENO, usage.data(), usage.size());
    return quillon::kExitUsage;
  }
  const auto options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (!options) return quillon::kExitUsage;

  const std::string folder = ExecutableFolder(argv[0]);
  const std::string ffmpegPath = (folder.empty() ? "" : folder + "/") + "ffmpeg";
  const std::string ffprobePath = (folder.empty() ? "" : folder + "/") + "ffprobe";
  if (!IsExecutableFile(ffmpegPath) || !IsExecutableFile(ffprobePath)) return quillon::kExitUnavailable;

  ProcessRunner runner;
  StdoutEventWriter events;
  // Looked for only when an input's rate wants it.
  WorkerIO io{runner, events, quillon::HomeDir(),
              HardwareSearch(ReadHardwareChoice(std::getenv(kHardwareEncoderVariable)), [] { return FindHardwareDevices(); })};
  return CompressAll(io, *options, ffmpegPath, ffprobePath);
}

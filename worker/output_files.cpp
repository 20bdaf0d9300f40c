/*
 * Takes an output from a claimed name to a finished file. ReserveOutput holds the final name with
 * an empty placeholder, TemporaryOutputPath names a hidden file beside the input, and
 * ValidateAndPlace probes that file and renames it over the placeholder. CleanUp comes last and
 * reads the result to decide whether the reserved name stays.
 */
#include "output_files.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include "cancellation.h"

namespace shrinkmill {

std::string OutputBase(const std::string& inputPath, const std::string& suffix) {
  const auto slash = inputPath.rfind('/');
  const auto nameStart = slash == std::string::npos ? 0 : slash + 1;
  const auto dot = inputPath.rfind('.');
  // A dot before the name belongs to a folder: "/a.b/clip" has its dot at 2 and its name at 5, so
  // nothing is cut.
  const bool hasExtension = dot != std::string::npos && dot >= nameStart;
  return inputPath.substr(0, hasExtension ? dot : std::string::npos) + suffix;
}

std::string OutputCandidate(const std::string& base, unsigned long n) {
  if (n == 0) return base + ".mp4";
  return base + "_" + std::to_string(n) + ".mp4";
}

std::optional<std::string> ReserveOutput(const std::string& base, int* error) {
  int failure = EEXIST;
  for (unsigned long n = 0; n <= kLastCandidate; ++n) {
    std::string candidate = OutputCandidate(base, n);
    int descriptor;
    do {
      // O_EXCL makes the check and the creation one step, so two processes cannot claim the same
      // name.
      descriptor = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor >= 0) {
      close(descriptor);
      return candidate;
    }
    failure = errno;
    if (failure != EEXIST) break;
  }
  if (error) *error = failure;
  return std::nullopt;
}

std::string TemporaryOutputPath(const std::string& inputPath) {
  uuid_t uuid;
  uuid_generate_random(uuid);
  char text[37];
  uuid_unparse_upper(uuid, text);
  const std::string name = std::string(".vantrel-") + text + ".mp4";
  const auto slash = inputPath.rfind('/');
  if (slash == std::string::npos) return name;  // a relative input in the current folder
  // Staying in the input's folder keeps the later rename within one file system when the reserved
  // name is there too; rename cannot cross file systems.
  return inputPath.substr(0, slash + 1) + name;
}

std::string PassLogPrefix(const std::string& temporaryOutput) { return temporaryOutput + "-pass"; }

std::vector<std::string> PassLogFiles(const std::string& passLogPrefix) {
  // libx264 writes its statistics under the ".temp" names and renames them only when it closes
  // cleanly; a pass killed hard, or one that met a full disk, leaves those.
  return {passLogPrefix + "-0.log", passLogPrefix + "-0.log.mbtree", passLogPrefix + "-0.log.temp",
          passLogPrefix + "-0.log.mbtree.temp"};
}

// The fixed floor rules up to 37.5 seconds: 10 s allows 0.75 s either way, 100 s allows 2 s.
double DurationTolerance(double duration) { return std::max(duration * 0.02, 0.75); }

bool IsValidOutput(const std::optional<nlohmann::json>& description, double duration) {
  if (!Video(description)) return false;
  const double outputDuration = FormatDuration(description);
  return std::isfinite(outputDuration) && std::fabs(outputDuration - duration) <= DurationTolerance(duration);
}

std::optional<InputResult> ValidateAndPlace(ChildRunner& runner, const std::string& ffprobePath,
                                           const OutputPaths& paths, std::uint64_t outputBytes,
                                           double expectedDuration, const InputReporter& reporter) {
  reporter.ReportState(kCheckingOutput);
  const auto description = Probe(runner, ffprobePath, paths.temporary);
  // Tested before the description is judged, so a probe cut short by cancellation is not reported
  // as a failed validation.
  if (cancelled.load()) return std::nullopt;
  if (!IsValidOutput(description, expectedDuration)) return Unplaced(ResultKind::kError, kValidationFailed);
  // One rename replaces the placeholder, so the final name never shows a partial file.
  if (std::rename(paths.temporary.c_str(), paths.reserved.c_str()) != 0) {
    return Unplaced(ResultKind::kError, kSaveFailed);
  }
  return Placed({paths.reserved, outputBytes});
}

void CleanUp(const OutputPaths& paths, const std::optional<InputResult>& result) {
  // Failures are ignored: after a successful rename this path is gone, and some logs may never
  // have existed.
  unlink(paths.temporary.c_str());
  for (const std::string& log : PassLogFiles(paths.passLogPrefix)) unlink(log.c_str());
  // An empty result, as after cancellation, counts as no success, so the placeholder goes too.
  const bool success = result && result->kind == ResultKind::kSuccess;
  if (!success) unlink(paths.reserved.c_str());
}

}  // namespace shrinkmill

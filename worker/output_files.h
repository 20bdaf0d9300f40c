#pragma once
// Where an input's output goes: the reserved name, the hidden temporary output, the pass logs,
// the validation that comes before the rename, and the clean-up.

#include <optional>
#include <string>
#include <vector>

#include "child_process.h"
#include "event_stream.h"
#include "media_probe.h"

namespace shrinkmill {

struct OutputPaths {
  std::string reserved;
  std::string temporary;
  std::string passLogPrefix;
};

// The input path without its extension, plus the suffix.
std::string OutputBase(const std::string& inputPath, const std::string& suffix);

// Candidate `n` of a base: 0 gives base.mp4, n gives base_n.mp4.
std::string OutputCandidate(const std::string& base, unsigned long n);

inline constexpr unsigned long kLastCandidate = 9999;

// Creates the first free candidate exclusively (mode 0600) as an empty placeholder. Stops at the
// first failure other than an existing name. Nothing when no name could be reserved; `error`, when
// given, then holds why (EEXIST when every candidate exists).
std::optional<std::string> ReserveOutput(const std::string& base, int* error = nullptr);

// "<folder of input>/.vantrel-<UUID>.mp4" with a new upper-case UUID.
std::string TemporaryOutputPath(const std::string& inputPath);
std::string PassLogPrefix(const std::string& temporaryOutput);
// The files that libx264's two passes write under a prefix.
std::vector<std::string> PassLogFiles(const std::string& passLogPrefix);

double DurationTolerance(double duration);
bool IsValidOutput(const std::optional<nlohmann::json>& description, double duration);

// Validates the temporary output against the length it must have and renames it onto the
// reserved name. Nothing when cancellation was noticed after the probe.
std::optional<InputResult> ValidateAndPlace(ChildRunner& runner, const std::string& ffprobePath,
                                           const OutputPaths& paths, std::uint64_t outputBytes,
                                           double expectedDuration, const InputReporter& reporter);

// Removes the temporary output and pass logs, and the placeholder unless the result is a success.
void CleanUp(const OutputPaths& paths, const std::optional<InputResult>& result);

}  // namespace shrinkmill

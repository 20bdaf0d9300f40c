#pragma once
// The worker's command line: limit, resolution choice, audio choice, then the input paths.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "worker_command_line.h"

namespace shrinkmill {

using quillon::Resolution;

// "Usage: Shrinkmill <MB|0 for quick> <auto|original|1080|720> <keep|mute> <files...>", with the
// words of the shared command line.
std::string UsageText();

struct Options {
  double limitMB = 0;
  Resolution resolution = Resolution::Auto;
  bool mute = false;
  std::vector<std::string> inputs;
};

std::optional<double> ParseLimit(std::string_view text);  // 0 to 100000, "." decimals, any locale

// Nothing when the values are not acceptable; the caller checks the argument count first.
std::optional<Options> ParseOptions(std::vector<std::string> arguments);

}  // namespace shrinkmill

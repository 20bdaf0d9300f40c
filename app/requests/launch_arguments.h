#pragma once
// What a start of the host asks for: action URLs on the command line (from the
// desktop file's "%u") and, with --urls-from-stdin, one URL per line on standard
// input (how the file-manager extension passes selections far larger than one
// command-line argument may hold).

#include <string>
#include <string_view>
#include <vector>

#include "host_launch_option.h"

namespace quillon {

struct LaunchArguments {
  std::vector<std::string> urls;
  bool urlsFromStdin = false;

  bool operator==(const LaunchArguments&) const = default;
};

// args without the program name. Arguments starting with "-" are options; only
// --urls-from-stdin is ours, the rest belong to Qt. Everything else is a URL.
LaunchArguments ParseLaunchArguments(const std::vector<std::string>& args);

// Splits at line feeds; empty lines are skipped and the last line needs no feed. A text
// of one line (a selection of thousands of files is one URL of megabytes) becomes the URL
// itself, uncopied.
std::vector<std::string> URLsFromLines(std::string text);

}  // namespace quillon

#include "launch_arguments.h"

namespace quillon {

LaunchArguments ParseLaunchArguments(const std::vector<std::string>& args) {
  LaunchArguments launch;
  for (const std::string& arg : args) {
    if (arg == kURLsFromStdinOption) {
      launch.urlsFromStdin = true;
    } else if (!arg.starts_with('-')) {
      launch.urls.push_back(arg);
    }
  }
  return launch;
}

std::vector<std::string> URLsFromLines(std::string_view text) {
  std::vector<std::string> urls;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    if (!line.empty()) urls.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return urls;
}

}  // namespace quillon

/*
 * Sorts the command line into URLs and the standard-input switch, and cuts text into one URL per
 * line, without checking that a URL is well formed.
 */
#include "launch_arguments.h"

#include <utility>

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

std::vector<std::string> URLsFromLines(std::string text) {
  std::vector<std::string> urls;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty() && text.find('\n') == std::string::npos) {
    urls.push_back(std::move(text));
    return urls;
  }
  // The views point into text, which must stay unchanged here. "a\n\nb" gives "a", then an empty
  // line that is skipped, then "b", where npos ends the loop.
  for (std::string_view rest(text); !rest.empty();) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    if (!line.empty()) urls.emplace_back(line);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return urls;
}

}  // namespace quillon

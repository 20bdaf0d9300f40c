/*
 * Works out the log folder's path, creates it from the top down, and shortens paths for display.
 */
#include "log_folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "home_dir.h"

namespace quillon {

std::filesystem::path LogFolderFor(const char* stateHome, const std::string& home) {
  if (stateHome && *stateHome == '/') return std::filesystem::path(stateHome) / "quillon";
  return std::filesystem::path(home) / ".local" / "state" / "quillon";
}

std::filesystem::path LogFolder() { return LogFolderFor(std::getenv("XDG_STATE_HOME"), HomeDir()); }

bool MakeLogFolder(const std::filesystem::path& folder) {
  std::error_code error;
  if (std::filesystem::is_directory(folder, error)) return true;
  const auto parent = folder.parent_path();
  // Ends the recursion: "/" is its own parent, and a relative name such as "logs" has none, so it
  // fails here unless it already exists.
  if (parent.empty() || parent == folder) return false;
  if (!MakeLogFolder(parent)) return false;
  // Another process may make it at the same moment.
  return mkdir(folder.c_str(), 0700) == 0 || (errno == EEXIST && std::filesystem::is_directory(folder, error));
}

std::string PathWithTilde(const std::filesystem::path& path, std::string_view home) {
  while (home.size() > 1 && home.ends_with('/')) home.remove_suffix(1);
  // With home "/home/u/", "/home/u/x" becomes "~/x", while "/home/user2/x" and the home folder
  // itself stay as they are.
  const std::string& text = path.native();
  // A home of "/" would put "~" before every path.
  if (home.size() > 1 && text.starts_with(home) && text.size() > home.size() && text[home.size()] == '/') {
    return "~" + text.substr(home.size());
  }
  return text;
}

}  // namespace quillon

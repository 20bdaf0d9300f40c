/*
 * Rewrites paths as plain text and asks the system only for home folders, the running program's
 * location and a file's mode. Standardizing expands the tilde first, because the result decides
 * whether the path is absolute and so how ".." is treated. The executable's folder normally comes
 * straight from the kernel's link, and standardizing serves only as its fallback.
 */
#include "worker_paths.h"

#include <climits>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "home_dir.h"

namespace shrinkmill {

namespace {

std::string ExpandTilde(const std::string& path, const std::string& home) {
  if (path.empty() || path[0] != '~') return path;
  const auto slash = path.find('/');
  // For "~ab/x" the slash is at 3, so two characters from index 1 give "ab"; "~/x" gives an empty
  // user, meaning the home passed in.
  const std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  std::string folder;
  if (user.empty()) {
    folder = home;
  } else {
    const passwd* entry = getpwnam(user.c_str());
    if (!entry || !entry->pw_dir) return path;
    folder = entry->pw_dir;
  }
  if (folder.empty()) return path;
  return folder + (slash == std::string::npos ? std::string() : path.substr(slash));
}

}  // namespace

std::string StandardizePath(const std::string& path, const std::string& home) {
  const std::string expanded = ExpandTilde(path, home);
  const bool absolute = !expanded.empty() && expanded[0] == '/';
  std::vector<std::string> components;
  std::size_t start = 0;
  while (start <= expanded.size()) {
    auto end = expanded.find('/', start);
    if (end == std::string::npos) end = expanded.size();
    std::string component = expanded.substr(start, end - start);
    start = end + 1;
    if (component.empty() || component == ".") continue;
    // Above the root ".." is dropped, so "/../a" becomes "/a"; a relative path keeps it, as its
    // starting folder is not known here.
    if (component == ".." && absolute) {
      if (!components.empty()) components.pop_back();
      continue;
    }
    components.push_back(std::move(component));
  }
  std::string result = absolute ? "/" : "";
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i > 0) result.push_back('/');
    result += components[i];
  }
  // A path such as "./" loses all its components but still means the current folder; only empty
  // input stays empty.
  if (result.empty() && !expanded.empty()) return ".";
  return result;
}

std::string ParentFolder(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string ExecutableFolder(const char* argument0) {
  char buffer[PATH_MAX];
  // readlink writes no terminating null, so the string is built from the returned length.
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length > 0) return ParentFolder(std::string(buffer, static_cast<std::size_t>(length)));
  return ParentFolder(StandardizePath(argument0 ? argument0 : "", quillon::HomeDir()));
}

std::string ToolPathArgument(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  return "./" + path;
}

bool IsExecutableFile(const std::string& path) {
  struct stat attributes {};
  // Folders can carry the execute bit too, hence the regular file test; stat follows symbolic
  // links, so a link to a tool passes.
  return stat(path.c_str(), &attributes) == 0 && S_ISREG(attributes.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace shrinkmill

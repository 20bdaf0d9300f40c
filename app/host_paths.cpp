/*
 * Finds the bundle's resources by reading where /proc/self/exe points and going up two folders,
 * and opens log files after making their folder.
 */
#include "host_paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

#include "log_folder.h"

namespace quillon {

std::filesystem::path ResourcesDirForExecutable(const std::filesystem::path& executable) {
  return executable.parent_path().parent_path() / "Resources";
}

std::filesystem::path BundleResourcesDir() {
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  // An empty path tells the caller that the link could not be read.
  return error ? std::filesystem::path() : ResourcesDirForExecutable(executable);
}

UniqueFd OpenAppendLog(const std::filesystem::path& path) {
  MakeLogFolder(path.parent_path());
  return UniqueFd(open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
}

}  // namespace quillon

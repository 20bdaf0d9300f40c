#include "host_paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

#include "home_dir.h"

namespace quillon {

std::filesystem::path ResourcesDirForExecutable(const std::filesystem::path& executable) {
  return executable.parent_path().parent_path() / "Resources";
}

std::filesystem::path BundleResourcesDir() {
  std::error_code error;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : ResourcesDirForExecutable(executable);
}

UniqueFd OpenAppendLog(std::string_view fileName) {
  const auto folder = std::filesystem::path(HomeDir()) / "Library" / "Logs";
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  const auto path = folder / fileName;
  return UniqueFd(open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
}

}  // namespace quillon

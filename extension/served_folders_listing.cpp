#include "served_folders_listing.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "menu_decisions.h"
#include "system_log.h"

namespace quillon {

namespace {

// Entry names of a folder; none when it cannot be read. Plain C++, so that every module,
// GLib or Qt, reads it the same way.
std::vector<std::string> FolderListing(const char* folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    names.push_back(entry->path().filename().string());
  }
  return names;
}

}  // namespace

std::set<std::string> ReadServedFolders() {
  // The listing skips "." and ".."; the decision skips the other hidden names.
  return ServedFolders(FolderListing("/Volumes"), [](const std::string& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);  // follows symbolic links
  });
}

void LogExtensionStartUp() {
  LogToSystem(MonitoringLogLine(ReadServedFolders().size()));
  LogToSystem(kInitializedLogLine);
}

}  // namespace quillon

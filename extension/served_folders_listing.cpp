#include "served_folders_listing.h"

#include <glib.h>

#include <vector>

#include "menu_decisions.h"
#include "system_log.h"

namespace quillon {

namespace {

// Entry names of a folder; none when it cannot be read.
std::vector<std::string> FolderListing(const char* folder) {
  std::vector<std::string> names;
  g_autoptr(GDir) dir = g_dir_open(folder, 0, nullptr);
  if (!dir) return names;
  while (const char* name = g_dir_read_name(dir)) names.emplace_back(name);
  return names;
}

}  // namespace

std::set<std::string> ReadServedFolders() {
  // g_dir_read_name skips "." and ".."; the decision skips the other hidden names.
  return ServedFolders(FolderListing("/Volumes"),
                       [](const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_IS_DIR) != 0; });
}

void LogExtensionStartUp() {
  LogToSystem(MonitoringLogLine(ReadServedFolders().size()));
  LogToSystem(kInitializedLogLine);
}

}  // namespace quillon

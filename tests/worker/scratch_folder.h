#pragma once
// Throw-away folders for tests that let the worker write beside its inputs.

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include <gtest/gtest.h>

namespace shrinkmill::testing {

// A new empty folder under the test temporary folder; empty when it could not be made.
inline std::string MakeScratchFolder(const std::string& prefix) {
  std::string pattern = ::testing::TempDir() + prefix + "_XXXXXX";
  return mkdtemp(pattern.data()) ? pattern : std::string();
}

inline std::set<std::string> FolderNames(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    closedir(dir);
  }
  return names;
}

inline void RemoveTree(const std::string& path) {
  struct stat attributes {};
  if (lstat(path.c_str(), &attributes) != 0) return;
  if (S_ISDIR(attributes.st_mode)) {
    for (const std::string& name : FolderNames(path)) RemoveTree(path + "/" + name);
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

}  // namespace shrinkmill::testing

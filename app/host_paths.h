#pragma once
// Where the host application finds its bundle's resources and its log files.

#include <filesystem>

#include "unique_fd.h"

namespace quillon {

// <bundle>/Contents/Resources for an executable at <bundle>/Contents/MacOS/<name>.
std::filesystem::path ResourcesDirForExecutable(const std::filesystem::path& executable);

// The resources folder of the bundle that holds the running executable, found
// from the executable's real location so that a copied bundle works anywhere.
std::filesystem::path BundleResourcesDir();

// Opens a log file (one in LogFolder) for appending, creating its folders (mode 0700) and
// the file when missing. Every write lands at the file's current end, also while other
// processes append. Returns a close-on-exec descriptor, not valid on failure.
UniqueFd OpenAppendLog(const std::filesystem::path& path);

}  // namespace quillon

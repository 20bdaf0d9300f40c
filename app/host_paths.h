#pragma once
// Where the host application finds its bundle's resources and its log files.

#include <filesystem>
#include <string_view>

#include "unique_fd.h"

namespace quillon {

// <bundle>/Contents/Resources for an executable at <bundle>/Contents/MacOS/<name>.
std::filesystem::path ResourcesDirForExecutable(const std::filesystem::path& executable);

// The resources folder of the bundle that holds the running executable, found
// from the executable's real location so that a copied bundle works anywhere.
std::filesystem::path BundleResourcesDir();

// Opens ~/Library/Logs/<fileName> for appending, creating the folders and the file
// when missing. Every write lands at the file's current end, also while other
// processes append. Returns a close-on-exec descriptor, not valid on failure.
UniqueFd OpenAppendLog(std::string_view fileName);

}  // namespace quillon

#pragma once
// Reads "/Volumes" and logs the start-up lines. There is no served-folders service on
// Linux file managers: the set is computed and reported, nothing else. The log comes from
// the module's platform (system_log.h).

#include <set>
#include <string>

namespace quillon {

std::set<std::string> ReadServedFolders();
void LogExtensionStartUp();

}  // namespace quillon

#pragma once
// Shows files selected in the desktop's file manager.

#include <string>
#include <vector>

namespace quillon {

// Asks the file manager over D-Bus (org.freedesktop.FileManager1.ShowItems) to show
// the files selected, in order; when there is no session bus or the call fails,
// opens the folder of the first file instead. Returns at once.
void RevealInFileManager(const std::vector<std::string>& paths);

}  // namespace quillon

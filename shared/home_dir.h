#pragma once
// The user's home folder, for "~" and for the log folder beneath it.

#include <string>

namespace quillon {

// $HOME, else the password database's entry, else "/".
std::string HomeDir();

}  // namespace quillon

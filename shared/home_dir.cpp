/*
 * Looks up the home folder from the environment first; an empty HOME counts as unset.
 */
#include "home_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace quillon {

std::string HomeDir() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return "/";
}

}  // namespace quillon

#pragma once
// Switching a test process to a locale the build made in its own folder.

#include <string>

namespace quillon {

// The folder that holds the made locales, for LOCPATH in a child's environment.
std::string TestLocalesFolder();

// setlocale(category, name) with LOCPATH pointing at the made locales; false when it fails.
// LOCPATH is unset again at once, so that later setlocale calls find the system's.
bool UseTestLocale(int category, const char* name);

}  // namespace quillon

/*
 * Loads a locale from the build's own folder by setting LOCPATH around a single setlocale call.
 */
#include "test_locale.h"

#include <clocale>
#include <cstdlib>

namespace quillon {

std::string TestLocalesFolder() { return QUILLON_TEST_LOCALES; }

bool UseTestLocale(int category, const char* name) {
  setenv("LOCPATH", QUILLON_TEST_LOCALES, 1);
  const bool set = std::setlocale(category, name) != nullptr;
  unsetenv("LOCPATH");
  return set;
}

}  // namespace quillon

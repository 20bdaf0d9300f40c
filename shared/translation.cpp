/*
 * Looks texts up through libintl in one named domain, and fills numbered slots in a single
 * left-to-right pass, so a "%1" inside an inserted argument is not expanded again.
 */
#include "translation.h"

#include <libintl.h>

namespace quillon {

std::filesystem::path CatalogFolderForHost(const std::filesystem::path& hostApplication) {
  return hostApplication / "Contents" / "Resources" / "locale";
}

void BindCatalog(const std::filesystem::path& catalogFolder) {
  bindtextdomain(kTextDomain, catalogFolder.c_str());
  bind_textdomain_codeset(kTextDomain, "UTF-8");
}

const char* _(const char* text) { return dgettext(kTextDomain, text); }

std::string WithArguments(std::string_view pattern, std::initializer_list<std::string_view> arguments) {
  std::string text;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // A '\0' stands for the character after the last one, so a "%" at the very end is copied as it
    // is.
    const char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
    if (pattern[i] == '%' && next == '%') {
      text += '%';
      ++i;
    } else if (pattern[i] == '%' && next >= '1' && next <= '9' &&
               static_cast<std::size_t>(next - '1') < arguments.size()) {
      text += *(arguments.begin() + (next - '1'));
      ++i;
    } else {
      text += pattern[i];
    }
  }
  return text;
}

}  // namespace quillon

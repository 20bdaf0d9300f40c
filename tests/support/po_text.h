#pragma once
// The translation a po/<language>.po file gives an English text, read from the file itself:
// what the compiled catalogs in the bundle must answer, for tests of that answer.

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quillon::testing {

// The text between the quotes of one quoted po line, its escapes undone.
inline std::string PoUnquoted(std::string_view quoted) {
  std::string text;
  for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
    if (quoted[i] == '\\' && i + 2 < quoted.size()) {
      const char escaped = quoted[++i];
      text += escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped;
    } else {
      text += quoted[i];
    }
  }
  return text;
}

// The msgstr of the entry whose msgid is `english`, or with a plural entry its msgstr[form];
// none when the file cannot be read or has no such entry.
inline std::optional<std::string> PoText(const std::filesystem::path& poFile, std::string_view english,
                                         std::optional<int> form = std::nullopt) {
  std::ifstream in(poFile);
  std::map<std::string, std::string> entry;  // "msgid", "msgid_plural", "msgstr", "msgstr[0]"...
  std::string* continued = nullptr;
  const auto answer = [&]() -> std::optional<std::string> {
    const std::string field = form ? "msgstr[" + std::to_string(*form) + "]" : "msgstr";
    if (entry.contains("msgid") && entry["msgid"] == english && entry.contains(field)) return entry[field];
    return std::nullopt;
  };
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with('"')) {
      if (continued) *continued += PoUnquoted(line);
      continue;
    }
    const std::size_t space = line.find(' ');
    continued = nullptr;
    if (line.starts_with('#') || space == std::string::npos) continue;
    const std::string keyword = line.substr(0, space);
    if (keyword == "msgid") {
      if (auto found = answer()) return found;
      entry.clear();
    }
    continued = &(entry[keyword] = PoUnquoted(std::string_view(line).substr(space + 1)));
  }
  return answer();
}

}  // namespace quillon::testing

#pragma once
// The entries of a po/<language>.po file, read from the file itself: what the compiled catalogs
// in the bundle must answer, and what a translator wrote, for tests of both.

#include <filesystem>
#include <fstream>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillon::testing {

// One entry as its translator left it. Obsolete entries (#~) are not read.
struct PoEntry {
  std::string msgid;
  std::optional<std::string> msgidPlural;
  // msgstr, or msgstr[0], msgstr[1]… of an entry with plural forms.
  std::vector<std::string> msgstr;
  bool fuzzy = false;
};

// The languages that po/LINGUAS names, one a line.
inline std::vector<std::string> PoLanguages(const std::filesystem::path& poFolder) {
  std::vector<std::string> languages;
  std::ifstream linguas(poFolder / "LINGUAS");
  for (std::string line; std::getline(linguas, line);) {
    if (!line.empty() && line[0] != '#') languages.push_back(line);
  }
  return languages;
}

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

// Every entry, the header (msgid "") first as in the file.
inline std::vector<PoEntry> PoEntries(std::istream& in) {
  std::vector<PoEntry> entries;
  PoEntry entry;
  bool fuzzyMark = false;  // the flags line of the entry that comes next
  bool started = false;
  std::string* continued = nullptr;
  const auto finish = [&] {
    if (started) entries.push_back(std::move(entry));
    entry = {};
    started = false;
  };
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with('"')) {
      if (continued) *continued += PoUnquoted(line);
      continue;
    }
    continued = nullptr;
    if (line.starts_with("#,")) fuzzyMark = line.find("fuzzy") != std::string::npos;
    const std::size_t space = line.find(' ');
    if (line.starts_with('#') || space == std::string::npos) continue;
    const std::string_view keyword = std::string_view(line).substr(0, space);
    const std::string text = PoUnquoted(std::string_view(line).substr(space + 1));
    if (keyword == "msgid") {
      finish();
      started = true;
      entry.fuzzy = std::exchange(fuzzyMark, false);
      continued = &(entry.msgid = text);
    } else if (keyword == "msgid_plural") {
      continued = &entry.msgidPlural.emplace(text);
    } else if (keyword.starts_with("msgstr")) {
      continued = &entry.msgstr.emplace_back(text);
    }
  }
  finish();
  return entries;
}

inline std::vector<PoEntry> PoEntries(const std::filesystem::path& poFile) {
  std::ifstream in(poFile);
  return PoEntries(in);
}

// The msgstr of the entry whose msgid is `english`, or with a plural entry its msgstr[form];
// none when the file cannot be read or has no such entry.
inline std::optional<std::string> PoText(const std::filesystem::path& poFile, std::string_view english,
                                         std::optional<int> form = std::nullopt) {
  for (const PoEntry& entry : PoEntries(poFile)) {
    if (entry.msgid != english || entry.msgidPlural.has_value() != form.has_value()) continue;
    const auto index = static_cast<std::size_t>(form.value_or(0));
    if (index < entry.msgstr.size()) return entry.msgstr[index];
  }
  return std::nullopt;
}

}  // namespace quillon::testing

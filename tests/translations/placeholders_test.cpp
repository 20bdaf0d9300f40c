// Every translation keeps the placeholders of its English text: Qt's %1, printf's %g and the
// conversion script's $name. The tests that read translated texts build their expectation from
// the same catalog, so only a comparison with the English catches a dropped one.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "po_text.h"

namespace quillon {
namespace {

bool NameChar(char c, bool first) {
  return c == '_' || std::isalpha(static_cast<unsigned char>(c)) || (!first && std::isdigit(static_cast<unsigned char>(c)));
}

// The placeholders of a text, in order and once each: translators may reorder them, and
// name one twice, as a text that says where logs go may name $XDG_STATE_HOME.
std::set<std::string> Placeholders(std::string_view text) {
  std::set<std::string> found;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::size_t start = i;
    if (text[i] == '%') {
      if (i + 1 < text.size() && text[i + 1] == '%') {
        ++i;
        continue;
      }
      std::size_t end = i + 1;
      if (end < text.size() && text[end] == 'L') ++end;  // Qt's localized %L1
      const std::size_t digits = end;
      while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
      if (end > digits && text[digits] != '0') {
        found.emplace(text.substr(start, end - start));
        i = end - 1;
        continue;
      }
      end = i + 1;
      // No space flag: French writes "50 %" before a word.
      while (end < text.size() && std::string_view("-+#0123456789.").find(text[end]) != std::string_view::npos) ++end;
      if (end < text.size() && std::string_view("diouxXeEfFgGcs").find(text[end]) != std::string_view::npos) {
        found.emplace(text.substr(start, end + 1 - start));
        i = end;
      }
    } else if (text[i] == '$') {
      const bool braced = i + 1 < text.size() && text[i + 1] == '{';
      std::size_t end = i + (braced ? 2 : 1);
      const std::size_t name = end;
      while (end < text.size() && NameChar(text[end], end == name)) ++end;
      if (end > name) {
        found.insert("$" + std::string(text.substr(name, end - name)));
        i = end - (braced && end < text.size() && text[end] == '}' ? 0 : 1);
      }
    }
  }
  return found;
}

// Each translation whose placeholders are not its English text's; a plural form may follow
// either English form. Untranslated and fuzzy entries are the completeness test's.
std::vector<std::string> PlaceholderFaults(const std::vector<testing::PoEntry>& entries) {
  std::vector<std::string> faults;
  for (const testing::PoEntry& entry : entries) {
    if (entry.msgid.empty() || entry.fuzzy) continue;
    const auto singular = Placeholders(entry.msgid);
    const auto plural = entry.msgidPlural ? Placeholders(*entry.msgidPlural) : singular;
    for (const std::string& translation : entry.msgstr) {
      if (translation.empty()) continue;
      const auto kept = Placeholders(translation);
      if (kept != singular && kept != plural) faults.push_back(entry.msgid + " → " + translation);
    }
  }
  return faults;
}

std::string CatalogSource(const std::string& language) {
  std::ifstream in(std::string(QUILLON_PO_DIR "/") + language + ".po");
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<testing::PoEntry> EntriesOf(const std::string& source) {
  std::istringstream in(source);
  return testing::PoEntries(in);
}

TEST(Placeholders, AreReadInEachSyntaxWeUse) {
  const struct {
    std::string_view text;
    std::set<std::string> placeholders;
  } cases[] = {
      {"%1 of %2 · %3", {"%1", "%2", "%3"}},
      {"%3 · %1 · %2", {"%1", "%2", "%3"}},
      {"%L1 MB, 100%% sure, 50 % off", {"%L1"}},
      {"%g MB and %.1f%%", {"%.1f", "%g"}},
      {"$converted_count converted to ${format_name}.", {"$converted_count", "$format_name"}},
      {"costs $ 5, ends in $", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Placeholders(c.text), c.placeholders) << c.text;
}

TEST(Placeholders, EveryCatalogKeepsThoseOfItsEnglishTexts) {
  const std::vector<std::string> languages = testing::PoLanguages(QUILLON_PO_DIR);
  ASSERT_FALSE(languages.empty());
  for (const std::string& language : languages) {
    const std::vector<testing::PoEntry> entries = EntriesOf(CatalogSource(language));
    ASSERT_GT(entries.size(), 50U) << language;
    for (const std::string& fault : PlaceholderFaults(entries)) ADD_FAILURE() << language << ": " << fault;
  }
}

// The check itself, on real catalogs with one placeholder taken out of one translation.
TEST(Placeholders, ACatalogWithOneDroppedIsCaught) {
  const struct {
    const char* language;
    std::string_view translated;  // a line of the catalog's translation
    std::string_view dropped;     // the placeholder removed from it
  } cases[] = {
      {"de", "msgstr \"%1 MB → %2 MB\"", "%2"},
      {"ru", "msgstr[2] \"$converted_count", "$converted_count"},
      {"ja", "msgstr[0] \"%1", "%1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    std::string source = CatalogSource(c.language);
    ASSERT_TRUE(PlaceholderFaults(EntriesOf(source)).empty());
    const std::size_t line = source.find(c.translated);
    ASSERT_NE(line, std::string::npos) << c.translated;
    source.erase(source.find(c.dropped, line + c.translated.find('"')), c.dropped.size());
    EXPECT_EQ(PlaceholderFaults(EntriesOf(source)).size(), 1U);
  }
}

}  // namespace
}  // namespace quillon

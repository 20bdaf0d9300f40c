// Each language's counted texts take the form that its CLDR plural rule names for the count,
// as gettext picks it from the built catalog. The rules are written here, apart from the
// catalogs' Plural-Forms headers, so a header that picks the wrong form fails.
#include <gtest/gtest.h>

#include <libintl.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "test_locale.h"
#include "translation.h"

namespace quillon {
namespace {

enum class Category { kOne, kFew, kMany, kOther };

const char* Name(Category category) {
  switch (category) {
    case Category::kOne: return "one";
    case Category::kFew: return "few";
    case Category::kMany: return "many";
    case Category::kOther: return "other";
  }
  return "?";
}

constexpr std::array<unsigned long, 6> kCounts = {1, 2, 5, 11, 21, 22};

struct PluralRule {
  // The categories that a catalog's forms stand for, msgstr[0] first.
  std::vector<Category> forms;
  // The category of each of kCounts, from CLDR's integer rules.
  std::array<Category, kCounts.size()> categories;
};

constexpr Category kOne = Category::kOne;
constexpr Category kFew = Category::kFew;
constexpr Category kMany = Category::kMany;
constexpr Category kOther = Category::kOther;

// Counts 1, 2, 5, 11, 21, 22.
const PluralRule kOneOther{{kOne, kOther}, {kOne, kOther, kOther, kOther, kOther, kOther}};
const PluralRule kOtherOnly{{kOther}, {kOther, kOther, kOther, kOther, kOther, kOther}};
// Russian and Ukrainian: 21 is "one" again, 22 "few", 11 "many".
const PluralRule kEastSlavic{{kOne, kFew, kMany}, {kOne, kFew, kMany, kMany, kOne, kFew}};
const PluralRule kPolish{{kOne, kFew, kMany}, {kOne, kFew, kMany, kMany, kMany, kFew}};
// Czech: "many" is for fractions only; whole counts past four are "other".
const PluralRule kCzech{{kOne, kFew, kOther}, {kOne, kFew, kOther, kOther, kOther, kOther}};

const std::map<std::string, PluralRule> kRules = {
    {"de", kOneOther}, {"es", kOneOther}, {"fr", kOneOther}, {"it", kOneOther}, {"pt_BR", kOneOther},
    {"nl", kOneOther}, {"sv", kOneOther}, {"tr", kOneOther}, {"ja", kOtherOnly}, {"zh_CN", kOtherOnly},
    {"ko", kOtherOnly}, {"ru", kEastSlavic}, {"uk", kEastSlavic}, {"pl", kPolish}, {"cs", kCzech},
};

std::vector<std::string> Languages() {
  std::vector<std::string> languages;
  std::ifstream linguas(QUILLON_PO_DIR "/LINGUAS");
  for (std::string line; std::getline(linguas, line);) {
    if (!line.empty() && line[0] != '#') languages.push_back(line);
  }
  return languages;
}

struct PluralEntry {
  std::string singular;
  std::string plural;
  std::vector<std::string> forms;
};

// The text of a quoted PO string; only the escapes our catalogs use.
std::string Unquoted(const std::string& quoted) {
  std::string text;
  for (std::size_t i = quoted.find('"') + 1; i < quoted.size() && quoted[i] != '"'; ++i) {
    if (quoted[i] == '\\' && i + 1 < quoted.size()) {
      ++i;
      text += quoted[i] == 'n' ? '\n' : quoted[i];
    } else {
      text += quoted[i];
    }
  }
  return text;
}

// The entries with plural forms of a .po file, as its translator wrote them.
std::vector<PluralEntry> PluralEntries(const std::string& language) {
  std::vector<PluralEntry> entries;
  std::ifstream po(std::string(QUILLON_PO_DIR "/") + language + ".po");
  std::string singular;
  std::string* last = nullptr;  // the string that continuation lines extend
  for (std::string line; std::getline(po, line);) {
    if (line.rfind("msgid ", 0) == 0) {
      singular = Unquoted(line);
      last = &singular;
    } else if (line.rfind("msgid_plural ", 0) == 0) {
      entries.push_back({singular, Unquoted(line), {}});
      last = &entries.back().plural;
    } else if (line.rfind("msgstr[", 0) == 0 && !entries.empty() && entries.back().singular == singular) {
      entries.back().forms.push_back(Unquoted(line.substr(line.find(' '))));
      last = &entries.back().forms.back();
    } else if (line.rfind('"', 0) == 0 && last) {
      *last += Unquoted(line);
    } else {
      last = nullptr;
    }
  }
  return entries;
}

class PluralForms : public ::testing::Test {
 protected:
  void SetUp() override { BindCatalog(QUILLON_CATALOG_FOLDER); }
  void TearDown() override {
    unsetenv("LANGUAGE");
    std::setlocale(LC_ALL, "C");
  }
};

TEST_F(PluralForms, EveryLanguageHasItsRule) {
  const std::vector<std::string> languages = Languages();
  ASSERT_FALSE(languages.empty());
  for (const std::string& language : languages) EXPECT_TRUE(kRules.count(language)) << language << " has no rule here";
}

TEST_F(PluralForms, EachCountTakesTheFormItsLanguageRuleNames) {
  for (const std::string& language : Languages()) {
    const auto rule = kRules.find(language);
    if (rule == kRules.end()) continue;  // reported above
    SCOPED_TRACE(language);
    setenv("LANGUAGE", language.c_str(), 1);
    // gettext ignores LANGUAGE in the C locale, and keeps what it found until the locale changes.
    std::setlocale(LC_ALL, "C");
    ASSERT_TRUE(UseTestLocale(LC_ALL, "de_DE.UTF-8"));
    const std::vector<PluralEntry> entries = PluralEntries(language);
    ASSERT_GE(entries.size(), 5U) << "the summary texts of the compression window and the conversion script";
    for (const PluralEntry& entry : entries) {
      ASSERT_EQ(entry.forms.size(), rule->second.forms.size()) << entry.singular;
      for (std::size_t i = 0; i < kCounts.size(); ++i) {
        const Category category = rule->second.categories[i];
        const auto form = std::find(rule->second.forms.begin(), rule->second.forms.end(), category);
        ASSERT_NE(form, rule->second.forms.end());
        const std::string& expected = entry.forms[static_cast<std::size_t>(form - rule->second.forms.begin())];
        EXPECT_EQ(dngettext(kTextDomain, entry.singular.c_str(), entry.plural.c_str(), kCounts[i]), expected)
            << entry.singular << " for " << kCounts[i] << " (" << Name(category) << ")";
      }
    }
  }
}

}  // namespace
}  // namespace quillon

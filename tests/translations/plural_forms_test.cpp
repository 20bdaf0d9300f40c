// Each language's counted texts take the form that its CLDR plural rule names for the count,
// as gettext picks it from the built catalog. The rules are written here, apart from the
// catalogs' Plural-Forms headers, so a header that picks the wrong form fails.
#include <gtest/gtest.h>

#include <libintl.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "po_text.h"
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

// Counts where the rules part: the teens, the twenties, and their returns past each hundred
// and thousand.
std::vector<unsigned long> Counts() {
  std::vector<unsigned long> counts;
  for (const auto& [first, last] : {std::pair{0UL, 30UL}, {100UL, 125UL}, {1000UL, 1025UL}}) {
    for (unsigned long n = first; n <= last; ++n) counts.push_back(n);
  }
  return counts;
}

struct PluralRule {
  // The categories that a catalog's forms stand for, msgstr[0] first.
  std::vector<Category> forms;
  // CLDR's rule for whole counts. (Spanish, French and Italian give millions a form of their
  // own, past any count tried here.)
  Category (*category)(unsigned long n);
};

constexpr Category kOne = Category::kOne;
constexpr Category kFew = Category::kFew;
constexpr Category kMany = Category::kMany;
constexpr Category kOther = Category::kOther;

bool Teen(unsigned long n) { return n % 100 >= 12 && n % 100 <= 14; }
bool EndsInTwoToFour(unsigned long n) { return n % 10 >= 2 && n % 10 <= 4; }

const PluralRule kOneOther{{kOne, kOther}, [](unsigned long n) { return n == 1 ? kOne : kOther; }};
// French and Portuguese: zero is "one" too.
const PluralRule kZeroOneOther{{kOne, kOther}, [](unsigned long n) { return n <= 1 ? kOne : kOther; }};
const PluralRule kOtherOnly{{kOther}, [](unsigned long) { return kOther; }};
// Russian and Ukrainian: 21 is "one" again, 22 "few", the teens "many".
const PluralRule kEastSlavic{{kOne, kFew, kMany}, [](unsigned long n) {
                               if (n % 10 == 1 && n % 100 != 11) return kOne;
                               return EndsInTwoToFour(n) && !Teen(n) ? kFew : kMany;
                             }};
const PluralRule kPolish{{kOne, kFew, kMany}, [](unsigned long n) {
                           if (n == 1) return kOne;
                           return EndsInTwoToFour(n) && !Teen(n) ? kFew : kMany;
                         }};
// Czech: "many" is for fractions only; whole counts past four are "other".
const PluralRule kCzech{{kOne, kFew, kOther},
                        [](unsigned long n) { return n == 1 ? kOne : n >= 2 && n <= 4 ? kFew : kOther; }};

const std::map<std::string, PluralRule> kRules = {
    {"de", kOneOther},     {"es", kOneOther},  {"fr", kZeroOneOther}, {"it", kOneOther},  {"pt_BR", kZeroOneOther},
    {"nl", kOneOther},     {"sv", kOneOther},  {"tr", kOneOther},     {"ja", kOtherOnly}, {"zh_CN", kOtherOnly},
    {"ko", kOtherOnly},    {"ru", kEastSlavic}, {"uk", kEastSlavic},  {"pl", kPolish},    {"cs", kCzech},
};

// The entries with plural forms of a language's catalog, as its translator wrote them.
std::vector<testing::PoEntry> PluralEntries(const std::string& language) {
  std::vector<testing::PoEntry> entries = testing::PoEntries(std::string(QUILLON_PO_DIR "/") + language + ".po");
  std::erase_if(entries, [](const testing::PoEntry& entry) { return !entry.msgidPlural; });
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
  const std::vector<std::string> languages = testing::PoLanguages(QUILLON_PO_DIR);
  ASSERT_FALSE(languages.empty());
  for (const std::string& language : languages) EXPECT_TRUE(kRules.count(language)) << language << " has no rule here";
}

TEST_F(PluralForms, EachCountTakesTheFormItsLanguageRuleNames) {
  for (const std::string& language : testing::PoLanguages(QUILLON_PO_DIR)) {
    const auto rule = kRules.find(language);
    if (rule == kRules.end()) continue;  // reported above
    SCOPED_TRACE(language);
    setenv("LANGUAGE", language.c_str(), 1);
    // gettext ignores LANGUAGE in the C locale, and keeps what it found until the locale changes.
    std::setlocale(LC_ALL, "C");
    ASSERT_TRUE(UseTestLocale(LC_ALL, "de_DE.UTF-8"));
    const std::vector<testing::PoEntry> entries = PluralEntries(language);
    ASSERT_GE(entries.size(), 5U) << "the summary texts of the compression window and the conversion script";
    for (const testing::PoEntry& entry : entries) {
      ASSERT_EQ(entry.msgstr.size(), rule->second.forms.size()) << entry.msgid;
      for (const unsigned long n : Counts()) {
        const Category category = rule->second.category(n);
        const auto form = std::find(rule->second.forms.begin(), rule->second.forms.end(), category);
        ASSERT_NE(form, rule->second.forms.end()) << Name(category) << " for " << n;
        const std::string& expected = entry.msgstr[static_cast<std::size_t>(form - rule->second.forms.begin())];
        EXPECT_EQ(dngettext(kTextDomain, entry.msgid.c_str(), entry.msgidPlural->c_str(), n), expected)
            << entry.msgid << " for " << n << " (" << Name(category) << ")";
      }
    }
  }
}

}  // namespace
}  // namespace quillon

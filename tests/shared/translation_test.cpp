#include "translation.h"

#include <gtest/gtest.h>
#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "po_text.h"
#include "test_locale.h"
#include "worker_events.h"

// The marks are names of quillon, not macros: code that includes our headers keeps its own.
#if defined(_) || defined(N_)
#error "_ or N_ is a macro"
#endif

namespace quillon {
namespace {

namespace fs = std::filesystem;

TEST(WithArguments, PutsEachArgumentWhereThePatternNumbersIt) {
  const struct {
    const char* pattern;
    const char* expected;
  } cases[] = {
      {"%1 of %2 · %3", "a of b · c"}, {"%3 · %2 / %1", "c · b / a"}, {"%1%1", "aa"},
      {"100%% of %1", "100% of a"},    {"%4 and %0", "%4 and %0"},   {"ends in %", "ends in %"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(WithArguments(c.pattern, {"a", "b", "c"}), c.expected) << c.pattern;
}

// gettext takes the language from LANGUAGE, over the locale's; it forgets its earlier answers
// when the locale changes.
class Catalog : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(UseTestLocale(LC_ALL, "de_DE.UTF-8")); }
  void TearDown() override {
    unsetenv("LANGUAGE");
    std::setlocale(LC_ALL, "C");
  }
  static std::string Lookup(const char* language, const fs::path& folder, const char* text, unsigned long n = 1) {
    setenv("LANGUAGE", language, 1);
    std::setlocale(LC_ALL, "C");
    EXPECT_TRUE(UseTestLocale(LC_ALL, "de_DE.UTF-8"));
    BindCatalog(folder);
    return dngettext(kTextDomain, text, text, n);
  }
};

// Each language answers as its po file says, in the plural form its rule picks.
TEST_F(Catalog, TheBundlesCatalogsAnswerInTheirLanguage) {
  const struct {
    const char* language;
    const char* text;
    unsigned long n;
    std::optional<int> form;  // the plural form n takes in the language
  } cases[] = {
      {"de", "Compress Video", 1, std::nullopt},
      {"fr", "Under 10 MB", 1, std::nullopt},
      {"es", "Show in Folder", 1, std::nullopt},
      {"pt_BR", "Show in Folder", 1, std::nullopt},
      {"it", "Cancel", 1, std::nullopt},
      // French counts 0 and 1 as one; Spanish, 0 as many.
      {"fr", "%1 compressed", 0, 0},
      {"fr", "%1 compressed", 2, 1},
      {"es", "%1 skipped", 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + ": " + c.text);
    const auto translation =
        testing::PoText(fs::path(QUILLON_PO_FOLDER) / (std::string(c.language) + ".po"), c.text, c.form);
    ASSERT_TRUE(translation);
    ASSERT_NE(*translation, c.text) << "a case that cannot tell the catalog from the English text";
    EXPECT_EQ(Lookup(c.language, QUILLON_CATALOG_FOLDER, c.text, c.n), *translation);
  }
  // No catalog for the language, or no entry for the text: the English text.
  EXPECT_EQ(Lookup("eo", QUILLON_CATALOG_FOLDER, "Compress Video"), "Compress Video");
  EXPECT_EQ(Lookup("de", QUILLON_CATALOG_FOLDER, "Compress Video!"), "Compress Video!");
}

TEST_F(Catalog, ABrokenCatalogLeavesTheEnglishText) {
  const fs::path folder = fs::path(::testing::TempDir()) / ("quillon-catalogs-" + std::to_string(getpid()));
  const fs::path good = fs::path(QUILLON_CATALOG_FOLDER) / "de" / "LC_MESSAGES" / "quillon.mo";
  std::ifstream goodFile(good, std::ios::binary);
  const std::string goodBytes((std::istreambuf_iterator<char>(goodFile)), std::istreambuf_iterator<char>());
  ASSERT_GT(goodBytes.size(), 64u);
  const struct {
    const char* language;
    std::string bytes;
  } cases[] = {{"de", "not a catalog at all"}, {"fr", goodBytes.substr(0, 48)}, {"it", ""},
               {"es", std::string(goodBytes.size(), '\xff')}};
  for (const auto& c : cases) {
    fs::create_directories(folder / c.language / "LC_MESSAGES");
    std::ofstream(folder / c.language / "LC_MESSAGES" / "quillon.mo", std::ios::binary) << c.bytes;
  }
  for (const auto& c : cases) EXPECT_EQ(Lookup(c.language, folder, "Compress Video"), "Compress Video") << c.language;
  fs::remove_all(folder);
}

}  // namespace
}  // namespace quillon

#pragma once
// What a language's catalog in the bundle says for an English text, so that tests check what
// people see in that language without copying its translation. The language is the one
// gettext takes at the call (LANGUAGE, then the locale), from the folder the test has bound.

#include <libintl.h>

#include <gtest/gtest.h>

#include <string>

#include "translation.h"

namespace quillon::testing {

// The catalog's text. gettext answers with the very English text it was given when it has
// none, which fails the calling test: the language was not reached, or lacks the text.
inline std::string CatalogText(const char* english) {
  const char* text = ::dgettext(kTextDomain, english);
  if (text == english) ADD_FAILURE() << "the catalog has no text for \"" << english << '"';
  return text;
}

// The same for a text with plural forms, in the form the catalog's rule gives `n`.
inline std::string CatalogText(const char* english, const char* englishPlural, unsigned long n) {
  const char* text = ::dngettext(kTextDomain, english, englishPlural, n);
  if (text == english || text == englishPlural) ADD_FAILURE() << "the catalog has no text for \"" << english << '"';
  return text;
}

}  // namespace quillon::testing

#pragma once
// The texts people see, in their language, from the one "quillon" catalog in the bundle
// (<App>.app/Contents/Resources/locale/<language>/LC_MESSAGES/quillon.mo).
//
// Every program and module looks texts up in this domain by name, never through the
// process's default domain: a module lives inside a file manager, whose own texts use that.
// English needs no catalog; a missing or broken catalog leaves the English text.

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace quillon {

inline constexpr const char* kTextDomain = "quillon";

// The catalog folder of the application bundle at hostApplication (.../Quillon.app).
std::filesystem::path CatalogFolderForHost(const std::filesystem::path& hostApplication);

// Points the domain at a catalog folder and asks for UTF-8 texts whatever the locale's
// character set. Changes nothing else in the process: not the default domain, not the locale.
void BindCatalog(const std::filesystem::path& catalogFolder);

// The pattern with %1 to %9 replaced by the arguments in that order, wherever a
// translation puts them; "%%" is a "%". A number past the arguments stays as it is.
std::string WithArguments(std::string_view pattern, std::initializer_list<std::string_view> arguments);

// gettext's two marks, which xgettext looks for, as names of this namespace rather than macros,
// so that they reach no code but ours: a file manager's or a toolkit's headers may have their own.
// The text in the user's language; on a literal, also marks it for extraction.
const char* _(const char* text);
// Marks a text for extraction where it is defined; it is looked up with _() where shown.
constexpr const char* N_(const char* text) { return text; }

}  // namespace quillon

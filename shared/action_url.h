#pragma once
// The action URL that carries a menu choice from the file-manager extension to the
// host application: quillon://<operation>?<name>=<value>&... One codec for both
// sides, so that whatever a path holds ("&", "=", "#", "%", "+", spaces, any UTF-8)
// arrives exactly as it was put in. A "+" is always a plus, never a space.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

inline constexpr std::string_view kActionURLScheme = "quillon";

struct QueryItem {
  std::string name;
  std::optional<std::string> value;  // none for an item written without "="

  bool operator==(const QueryItem&) const = default;
};

// The components of a URL as written; scheme and host keep their letter case.
struct URLComponents {
  std::string scheme;
  std::optional<std::string> host;  // none when the URL has no "//" authority
  std::vector<QueryItem> items;     // empty when the URL has no query
};

// Escapes every byte except A-Z a-z 0-9 "-" "." "_" "~" "/" as %XX.
std::string PercentEncode(std::string_view text);

// Undoes %XX escapes; none when an escape is malformed ("%", "%4", "%zz").
std::optional<std::string> PercentDecode(std::string_view text);

// quillon://host?name=value&... with every name and value percent-encoded.
std::string WriteActionURL(std::string_view host, const std::vector<QueryItem>& items);

// Splits a URL into its scheme, host and decoded query items. Query items are split
// at each "&" and at the first "=" of each item. None when the text has no valid
// scheme or an escape in its query is malformed.
std::optional<URLComponents> ReadURLComponents(std::string_view url);

}  // namespace quillon

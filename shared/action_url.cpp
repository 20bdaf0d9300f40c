/*
 * Writes and reads action URLs byte by byte, independent of locale. The writer encodes each name
 * and value separately, so a raw "&" or "=" in its query is a separator and never data. The reader
 * relies on this: it splits first and decodes each piece afterwards. A malformed part makes the
 * whole read return no value.
 */
#include "action_url.h"

namespace quillon {

namespace {

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsSchemeCharacter(char c, bool first) {
  const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  if (first) return letter;
  return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

}  // namespace

std::string PercentEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(text.size() * 3);
  for (const char c : text) {
    // Plain char may be signed; without the cast, a UTF-8 byte such as 0xC3 could give a negative
    // index into kHex. Here it becomes "%C3".
    const auto byte = static_cast<unsigned char>(c);
    if (IsUnreserved(byte)) {
      encoded.push_back(c);
    } else {
      encoded.push_back('%');
      encoded.push_back(kHex[byte >> 4]);
      encoded.push_back(kHex[byte & 0x0F]);
    }
  }
  return encoded;
}

std::optional<std::string> PercentDecode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded.push_back(text[i]);
      continue;
    }
    // Two digits must follow: "%4" fails with 0 + 2 >= 2, while "%41" passes with a size of 3.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = HexValue(text[i + 1]);
    const int low = HexValue(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // Both digits are 0 to 15, so the result fits one byte: "%C3" is 12 * 16 + 3 = 195.
    decoded.push_back(static_cast<char>(high * 16 + low));
    // Steps past the digits so that decoded text is not decoded again: "%2541" gives "%41", not
    // "A".
    i += 2;
  }
  return decoded;
}

std::string WriteActionURL(std::string_view host, const std::vector<QueryItem>& items) {
  std::string url(kActionURLScheme);
  url += "://";
  url += PercentEncode(host);
  char separator = '?';
  for (const QueryItem& item : items) {
    url.push_back(separator);
    separator = '&';
    url += PercentEncode(item.name);
    // An absent value writes no "=", which keeps it distinct from an empty one when read back.
    if (item.value) {
      url.push_back('=');
      url += PercentEncode(*item.value);
    }
  }
  return url;
}

std::optional<URLComponents> ReadURLComponents(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  for (std::size_t i = 0; i < colon; ++i) {
    if (!IsSchemeCharacter(url[i], i == 0)) return std::nullopt;
  }
  URLComponents components;
  components.scheme = std::string(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 1);

  // The fragment goes first, so a "?" after a "#" does not start a query.
  if (const auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
  std::optional<std::string_view> query;
  if (const auto question = rest.find('?'); question != std::string_view::npos) {
    query = rest.substr(question + 1);
    rest = rest.substr(0, question);
  }

  if (rest.starts_with("//")) {
    std::string_view authority = rest.substr(2);
    // Cuts the path, user part and port in turn: "user@host:80/x" leaves "host". Decoding comes
    // last, so an escaped ":" cannot be taken for the port mark.
    authority = authority.substr(0, authority.find('/'));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    if (const auto port = authority.find(':'); port != std::string_view::npos) authority = authority.substr(0, port);
    auto host = PercentDecode(authority);
    if (!host) return std::nullopt;
    components.host = std::move(*host);
  }

  if (!query) return components;
  std::size_t start = 0;
  // Using <= lets an empty last piece count: "a=1&" gives two items, the second with an empty
  // name, and a bare "?" gives one.
  while (start <= query->size()) {
    // When no "&" is left, find returns npos, and min turns that into the end of the query.
    const auto end = std::min(query->find('&', start), query->size());
    const std::string_view piece = query->substr(start, end - start);
    QueryItem item;
    const auto equals = piece.find('=');
    // Without "=", substr takes the whole piece as the name; "a=b=c" gives the name "a" and the
    // value "b=c".
    auto name = PercentDecode(piece.substr(0, equals));
    if (!name) return std::nullopt;
    item.name = std::move(*name);
    if (equals != std::string_view::npos) {
      auto value = PercentDecode(piece.substr(equals + 1));
      if (!value) return std::nullopt;
      item.value = std::move(*value);
    }
    components.items.push_back(std::move(item));
    start = end + 1;
  }
  return components;
}

}  // namespace quillon

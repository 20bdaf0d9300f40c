/*
 * Decides a file's kind from its name: PathExtension lower-cases the extension, which the lookups
 * need because they compare exactly.
 */
#include "media_kinds.h"

#include <algorithm>

namespace quillon {

namespace {
template <std::size_t N>
bool Contains(const std::array<std::string_view, N>& table, std::string_view value) {
  return std::find(table.begin(), table.end(), value) != table.end();
}
}  // namespace

std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    // Bytes outside A to Z, UTF-8 ones included, stay as they are.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::string_view LastPathComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  // A path of slashes alone has shrunk to "/" and is returned whole.
  if (slash == std::string_view::npos || path.size() == 1) return path;
  return path.substr(slash + 1);
}

std::string PathExtension(std::string_view path) {
  const std::string_view name = LastPathComponent(path);
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return {};
  // "a.tar.MP4" gives "mp4", a hidden ".mov" gives "mov", and "clip." gives an empty string.
  return AsciiLower(name.substr(dot + 1));
}

bool IsVideoExtension(std::string_view lowerExtension) { return Contains(kVideoExtensions, lowerExtension); }
bool IsAudioExtension(std::string_view lowerExtension) { return Contains(kAudioExtensions, lowerExtension); }

}  // namespace quillon

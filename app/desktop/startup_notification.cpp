/*
 * Parses startup ids and builds the removal message as pure string work, leaving the sending to
 * the caller.
 */
#include "startup_notification.h"

#include <charconv>

namespace quillon {

// "a_TIME123" gives 123, while "a_TIME", "a_TIME12x" and a number above 4294967295 give none.
std::optional<std::uint32_t> StartupTime(std::string_view startupId) {
  const std::size_t marker = startupId.rfind("_TIME");
  if (marker == std::string_view::npos) return std::nullopt;
  const std::string_view digits = startupId.substr(marker + 5);
  std::uint32_t time = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), time);
  if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
  return time;
}

std::string X11StartupId(const ActivationToken& token) {
  return token.startupId.empty() ? token.xdgActivation : token.startupId;
}

std::string StartupRemoveMessage(std::string_view startupId) {
  std::string message = "remove: ID=\"";
  for (const char c : startupId) {
    // Escaped so that a quote inside the id does not end the quoted value early.
    if (c == '"' || c == '\\') message += '\\';
    message += c;
  }
  return message + '"';
}

// A text of 19 characters fits one piece with its NUL; one of 20 needs a second piece, all NUL
// bytes.
std::vector<std::array<char, 20>> StartupMessagePieces(std::string_view message) {
  std::vector<std::array<char, 20>> pieces;
  // The NUL byte that ends the text belongs to the message.
  for (std::size_t at = 0; at <= message.size(); at += 20) {
    std::array<char, 20> piece{};
    message.copy(piece.data(), 20, at);
    pieces.push_back(piece);
  }
  return pieces;
}

}  // namespace quillon

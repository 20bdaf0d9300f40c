#pragma once
// The startup notification protocol as an X11 window speaks it, without a connection:
// which launch a window ends, the click time a launch carries, and the message that
// ends a launch, cut into the pieces it travels in.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "activation_token.h"

namespace quillon {

// The X server time of the user action behind a startup notification id: the number
// after the "_TIME" that ends it; none when it has none.
std::optional<std::uint32_t> StartupTime(std::string_view startupId);

// The startup id an X11 window names as its launch's, under XWayland too: the launcher's
// startup id, or else its xdg-activation token, which mutter keeps as a startup sequence of
// that id whatever kind of window ends it.
std::string X11StartupId(const ActivationToken& token);

// The startup notification message that ends the launch `startupId` stands for.
std::string StartupRemoveMessage(std::string_view startupId);

// A startup notification message as it travels: the text and a NUL byte, in pieces
// of 20 bytes, the last one padded with NUL bytes.
std::vector<std::array<char, 20>> StartupMessagePieces(std::string_view message);

}  // namespace quillon

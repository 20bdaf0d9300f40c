#pragma once
// Giving the keyboard focus to a window that answers the user's click, with the
// activation token the launcher handed over: an X11 startup notification id, or a
// Wayland xdg-activation token. Desktops that prevent focus stealing let a window
// take the focus only with such a token.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "activation_token.h"

class QWidget;

namespace quillon {

// Takes the launch's token out of the environment, before the toolkit starts: Qt
// would otherwise spend it on whichever window shows first, and every child process
// would inherit it.
ActivationToken TakeActivationToken();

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

// Shows a window in front with the keyboard focus, spending the token when there is
// one; without one, asks as any application may.
void ShowWithFocus(QWidget& window, ActivationToken& token);

// Ends the launch feedback (a busy pointer, a spinner) of a token no window spent.
void CompleteStartup(ActivationToken& token);

}  // namespace quillon

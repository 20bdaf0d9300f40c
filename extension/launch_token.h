#pragma once
// Which chosen action may bring the host to the front, and how the token a file manager
// obtains for it travels to the host it starts.

#include <string>
#include <string_view>

#include "activation_token.h"
#include "action_dispatch.h"

namespace quillon {

// Only an action that asks the user something opens a window that should take the focus:
// the options dialog of "Custom Size…". The presets' progress window never does.
bool ActionTakesActivationToken(const Action& action);

// Whether a module asks its file manager for a token for this action: only one that the
// host can spend. A file manager on Wayland gives an xdg-activation token, which only a
// native Wayland window ends; an X11 one a startup id, which only an X11 window ends. A
// launch nobody ends shows as busy in the desktop until the compositor gives up on it.
bool AsksForLaunchToken(const Action& action, bool waylandDisplay, bool hostNativeWayland);

// A launch context's token in the variable the host reads: a Wayland file manager's is an
// xdg-activation token, an X11 (or XWayland) one's a startup notification id.
ActivationToken LaunchToken(std::string token, bool waylandDisplay);

}  // namespace quillon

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

// A launch context's token in the variable the host reads: a Wayland file manager's is an
// xdg-activation token, an X11 (or XWayland) one's a startup notification id.
ActivationToken LaunchToken(std::string token, bool waylandDisplay);

}  // namespace quillon

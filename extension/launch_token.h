#pragma once
// The modules' one place for the launch token: which chosen action may bring the host to
// the front, whether the file manager is asked for a token for it, and how that token
// travels to the host. Each module supplies only the call that asks its file manager (GDK's
// launch context, KDE's launching) through a TokenRequest.

#include <functional>
#include <string>
#include <string_view>

#include "action_dispatch.h"
#include "activation_token.h"
#include "chosen_action.h"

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

// Asks the file manager for a token once the menu has gone (a token asked for while it is
// open names the closing menu) and calls `give` once, with "" when none comes.
using TokenRequest = std::function<void(std::function<void(std::string token)> give)>;

// Runs a chosen item's action: at once when no token is asked for, otherwise with the token
// `request` gives. The host's platform is decided from this process's environment, which
// the host inherits.
void RunWithLaunchToken(const Action& action, SharedSelection selection, bool waylandDisplay,
                        const TokenRequest& request);

}  // namespace quillon

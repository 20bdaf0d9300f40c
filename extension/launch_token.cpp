/*
 * Either runs a chosen action at once or defers it into a callback that receives the file
 * manager's token, which is then filed under the display's kind.
 */
#include "launch_token.h"

#include <utility>

#include "display_platform.h"

namespace quillon {

bool ActionTakesActivationToken(const Action& action) {
  return action.operation == Operation::kCompress && action.option == "custom";
}

bool AsksForLaunchToken(const Action& action, bool waylandDisplay, bool hostNativeWayland) {
  // Equal also when both are false: an X11 file manager with an X11 host asks; a mixed pair
  // doesn't.
  return ActionTakesActivationToken(action) && waylandDisplay == hostNativeWayland;
}

ActivationToken LaunchToken(std::string token, bool waylandDisplay) {
  // The field left empty makes the hand-over remove that variable from the host's environment.
  ActivationToken launch;
  (waylandDisplay ? launch.xdgActivation : launch.startupId) = std::move(token);
  return launch;
}

void RunWithLaunchToken(const Action& action, SharedSelection selection, bool waylandDisplay,
                        const TokenRequest& request) {
  if (!AsksForLaunchToken(action, waylandDisplay, HostShowsNativeWayland(ProcessEnvironmentVariable))) {
    RunChosenAction(action, *selection);
    return;
  }
  // The actions live in one static table; the selection is held until the token comes.
  const Action* chosen = &action;
  request([chosen, selection = std::move(selection), waylandDisplay](std::string token) {
    // An empty token still runs the action, just without activation.
    RunChosenAction(*chosen, *selection, LaunchToken(std::move(token), waylandDisplay));
  });
}

}  // namespace quillon

#include "launch_token.h"

#include <utility>

namespace quillon {

bool ActionTakesActivationToken(const Action& action) {
  return action.operation == Operation::kCompress && action.option == "custom";
}

bool AsksForLaunchToken(const Action& action, bool waylandDisplay, bool hostNativeWayland) {
  return ActionTakesActivationToken(action) && waylandDisplay == hostNativeWayland;
}

ActivationToken LaunchToken(std::string token, bool waylandDisplay) {
  ActivationToken launch;
  (waylandDisplay ? launch.xdgActivation : launch.startupId) = std::move(token);
  return launch;
}

}  // namespace quillon

#include "launch_token.h"

#include <utility>

namespace quillon {

bool ActionTakesActivationToken(const Action& action) {
  return action.operation == Operation::kCompress && action.option == "custom";
}

ActivationToken LaunchToken(std::string token, bool waylandDisplay) {
  ActivationToken launch;
  (waylandDisplay ? launch.xdgActivation : launch.startupId) = std::move(token);
  return launch;
}

}  // namespace quillon

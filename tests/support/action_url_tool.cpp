// quillon_action_url ACTION PATH...
// Prints the action URL that choosing ACTION (compress20, convertToMP3, ...) hands to the
// host for these paths, as given: nothing is filtered, nothing is started.
#include <cstdio>
#include <string>
#include <vector>

#include "action_dispatch.h"
#include "exit_statuses.h"

int main(int argc, char** argv) {
  const quillon::Action* action = argc >= 2 ? quillon::FindAction(argv[1]) : nullptr;
  if (!action) {
    std::fputs("usage: quillon_action_url ACTION PATH...\n", stderr);
    return quillon::kExitUsage;
  }
  const std::vector<std::string> paths(argv + 2, argv + argc);
  std::puts(quillon::ActionURLForPaths(paths, action->operation, action->option).c_str());
  return quillon::kExitSuccess;
}

#pragma once
// What every file-manager module and the command-line front do when the user picks one of
// the items: logs the plan's lines and starts the hand-over it decides on.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "action_dispatch.h"
#include "activation_token.h"
#include "host_handover.h"

namespace quillon {

// The selection a menu was built for, held by each of its items: the file manager may free
// its own file objects before the user chooses.
using SharedSelection = std::shared_ptr<const std::vector<SelectedItem>>;

// The extension bundle of the module this code is linked into, found from the module's
// real file (the file manager loads it through a symbolic link). Empty when unknown.
const std::string& ModuleExtensionBundle();

// Binds the catalog of the host application beside this module, once per process, before
// the first menu: the file manager's own domain and locale stay as they are.
void BindModuleCatalog();

// The host is found from extensionBundle; output and done go to StartHandOver, and so does
// activation, the token the file manager obtained for this choice. False when nothing was
// handed over (done is then never called).
bool RunChosenAction(const Action& action, const std::vector<SelectedItem>& selection,
                     const ActivationToken& activation = {},
                     std::string_view extensionBundle = ModuleExtensionBundle(),
                     HostOutput output = HostOutput::kInherit, std::function<void(bool handedOver)> done = {});

}  // namespace quillon

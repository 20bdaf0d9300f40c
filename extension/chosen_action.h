#pragma once
// What every file-manager module does when the user picks one of its items, whatever
// the file manager: logs the plan's lines and starts the hand-over it decides on.

#include <memory>
#include <string>
#include <vector>

#include "action_dispatch.h"
#include "activation_token.h"

namespace quillon {

// The selection a menu was built for, held by each of its items: the file manager may free
// its own file objects before the user chooses.
using SharedSelection = std::shared_ptr<const std::vector<SelectedItem>>;

// activation: the token the file manager obtained for this choice, passed to the host.
void RunChosenAction(const Action& action, const std::vector<SelectedItem>& selection,
                     const ActivationToken& activation = {});

// The extension bundle of the module this code is linked into, found from the module's
// real file (the file manager loads it through a symbolic link). Empty when unknown.
const std::string& ModuleExtensionBundle();

// Binds the catalog of the host application beside this module, once per process, before
// the first menu: the file manager's own domain and locale stay as they are.
void BindModuleCatalog();

}  // namespace quillon

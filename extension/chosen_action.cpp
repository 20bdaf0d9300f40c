/*
 * Connects the planning functions to the running process: it finds the bundle from the module's
 * own file, binds the host's catalog, and logs and starts a planned hand-over. The bundle path and
 * the binding are each worked out once per process.
 */
#include "chosen_action.h"

#include <dlfcn.h>
#include <stdlib.h>

#include "system_log.h"
#include "translation.h"

namespace quillon {

const std::string& ModuleExtensionBundle() {
  // Never deleted, so the returned reference stays valid even while other statics are destroyed at
  // exit.
  static const std::string* const bundle = [] {
    // This library is linked into each module, so this address lies in the module that asks.
    Dl_info info{};
    std::string found;
    if (dladdr(reinterpret_cast<void*>(&ModuleExtensionBundle), &info) != 0 && info.dli_fname) {
      if (char* real = realpath(info.dli_fname, nullptr)) {
        found = ExtensionBundleForExecutable(real);
        free(real);
      }
    }
    return new std::string(found);
  }();
  return *bundle;
}

void BindModuleCatalog() {
  // Set even when no host is found, so a failed lookup isn't tried again.
  static const bool bound = [] {
    if (const auto host = HostApplicationPathForBundle(ModuleExtensionBundle())) BindCatalog(CatalogFolderForHost(*host));
    return true;
  }();
  (void)bound;
}

bool RunChosenAction(const Action& action, const std::vector<SelectedItem>& selection,
                     const ActivationToken& activation, std::string_view extensionBundle, HostOutput output,
                     std::function<void(bool handedOver)> done) {
  const DispatchPlan plan = PlanAction(action, selection, extensionBundle);
  // Logged before the check below, so a refused action still leaves its reason.
  for (const std::string& line : plan.logLines) LogToSystem(line);
  if (!plan.handOver) return false;
  StartHandOver(*plan.handOver, output, std::move(done), activation);
  return true;
}

}  // namespace quillon

#pragma once
// What choosing a menu item does, decided without the platform: which selected items
// go, the action URL that carries them, where the host application is, and the log
// lines. The platform layer reads the selection, then starts the host it is told to.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "action_vocabulary.h"
#include "host_launch_option.h"
#include "menu_actions.h"
#include "menu_decisions.h"

namespace quillon {

// The paths of the items the action keeps, in selection order: a conversion keeps file
// URLs of any supported kind, a compression file URLs of videos.
std::vector<std::string> PathsForAction(Operation operation, const std::vector<SelectedItem>& selection);

std::string ActionURLForPaths(const std::vector<std::string>& paths, Operation operation, std::string_view option);

// Three folders up from the extension's bundle, standardised; none unless its name ends
// in ".app" in any letter case.
std::optional<std::string> HostApplicationPathForBundle(std::string_view extensionBundle);

// The extension's bundle for the real path of a file inside it
// (.../QuillonExtension.appex/Contents/MacOS/file).
std::string ExtensionBundleForExecutable(std::string_view executablePath);

// The host's executable inside its bundle; it is started with kURLsFromStdinOption alone.
std::string HostExecutable(std::string_view hostApplication);

struct HandOver {
  std::string hostApplication;  // .../Quillon.app
  std::string hostExecutable;   // .../Quillon.app/Contents/MacOS/Quillon
  std::string actionURL;
};

struct DispatchPlan {
  std::vector<std::string> logLines;  // to log before anything is started
  std::optional<HandOver> handOver;   // none: nothing is opened
};

DispatchPlan PlanAction(const Action& action, const std::vector<SelectedItem>& selection,
                        std::string_view extensionBundle);

// The completion line; error is the readable text of a failed hand-over.
std::string HandOverLogLine(std::string_view hostApplication, const std::optional<std::string>& error);

std::string ConversionRequestedLogLine(std::string_view format, std::size_t selectedCount);
inline constexpr std::string_view kNoSupportedFilesLogLine = "Quillon found no supported selected files";
std::string UnresolvedHostLogLine(std::string_view extensionBundle);

}  // namespace quillon

/*
 * Turns a chosen action and the selected items into a plan, without starting anything. PlanAction
 * filters the selection, packs the option and the kept paths into one URL, then derives the host
 * application from the extension's bundle path. It stops early when no path is kept or no host is
 * found, and the plan then holds a log line with the reason instead of a hand-over. The host and
 * bundle paths are worked out as text alone, without asking the disk.
 */
#include "action_dispatch.h"

#include <filesystem>

#include "action_url.h"
#include "media_kinds.h"

namespace quillon {

namespace {


// Stops at one character, so "///" comes out as "/" and an empty path stays empty.
std::string_view StripTrailingSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

std::vector<std::string> PathsForAction(Operation operation, const std::vector<SelectedItem>& selection) {
  std::vector<std::string> paths;
  for (const SelectedItem& item : selection) {
    if (!item.isFileURL) continue;
    const bool kept = operation == Operation::kCompress ? VideoExtensions().contains(ItemExtension(item))
                                                        : ContainsSupportedMedia({item});
    if (kept) paths.push_back(item.location);
  }
  return paths;
}

std::string ActionURLForPaths(const std::vector<std::string>& paths, Operation operation, std::string_view option) {
  std::vector<QueryItem> items;
  items.reserve(paths.size() + 1);
  // The option goes first; each path then follows as an item of its own under the same repeated
  // name.
  items.push_back({std::string(OptionItem(operation)), std::string(option)});
  for (const std::string& path : paths) items.push_back({std::string(kPathItem), path});
  return WriteActionURL(WordOf(operation), items);
}

std::optional<std::string> HostApplicationPathForBundle(std::string_view extensionBundle) {
  // Going up by ".." and normalising resolves "." and ".." in the bundle path as well.
  const std::filesystem::path up = std::filesystem::path(extensionBundle) / ".." / ".." / "..";
  // Normalising leaves a slash at the end: /a/Q.app/Contents/PlugIns/X.appex becomes /a/Q.app/,
  // and the slash must go before the name's extension is tested.
  const std::string host(StripTrailingSlashes(up.lexically_normal().string()));
  if (host.empty() || host == "/" || PathExtension(host) != "app") return std::nullopt;
  return host;
}

std::string ExtensionBundleForExecutable(std::string_view executablePath) {
  std::string_view path = StripTrailingSlashes(executablePath);
  // Each round drops the last component: /x/Q.appex/Contents/MacOS/file gives /x/Q.appex after
  // three. A relative path with too few slashes yields an empty string, while an absolute one
  // stops at "/".
  for (int level = 0; level < 3; ++level) {
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    path = slash == 0 ? std::string_view("/") : path.substr(0, slash);
  }
  return std::string(path);
}

std::string HostExecutable(std::string_view hostApplication) {
  return std::string(hostApplication) + "/Contents/MacOS/Quillon";
}

DispatchPlan PlanAction(const Action& action, const std::vector<SelectedItem>& selection,
                        std::string_view extensionBundle) {
  DispatchPlan plan;
  if (action.operation == Operation::kConvert) {
    // Counts the whole selection, before unsupported items are dropped.
    plan.logLines.push_back(ConversionRequestedLogLine(action.option, selection.size()));
  }
  const std::vector<std::string> paths = PathsForAction(action.operation, selection);
  if (paths.empty()) {
    plan.logLines.emplace_back(kNoSupportedFilesLogLine);
    return plan;
  }
  std::string url = ActionURLForPaths(paths, action.operation, action.option);
  const auto host = HostApplicationPathForBundle(extensionBundle);
  if (!host) {
    plan.logLines.push_back(UnresolvedHostLogLine(extensionBundle));
    return plan;
  }
  plan.handOver = HandOver{*host, HostExecutable(*host), std::move(url)};
  return plan;
}

std::string HandOverLogLine(std::string_view hostApplication, const std::optional<std::string>& error) {
  // No error means success, and the line then ends in "yes".
  return "Quillon handed conversion to host " + std::string(hostApplication) + ": " + error.value_or("yes");
}

std::string ConversionRequestedLogLine(std::string_view format, std::size_t selectedCount) {
  return "Quillon conversion requested: " + std::string(format) + ", selected: " + std::to_string(selectedCount);
}

std::string UnresolvedHostLogLine(std::string_view extensionBundle) {
  return "Quillon could not resolve host app from " + std::string(extensionBundle);
}

}  // namespace quillon

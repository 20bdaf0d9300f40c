#pragma once
// What the context menu offers for a selection. Pure functions of their inputs: the
// menu kind, the selected items and, at start-up, a folder listing. Nothing here
// touches the file system or the file manager.

#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "menu_actions.h"
#include "translation.h"

namespace quillon {

// One selected item as the file manager reports it.
struct SelectedItem {
  // A file the host can open by path: a local one, or one on a network place or phone that
  // the file manager reaches through a local mount.
  bool isFileURL = false;
  std::string location;  // its file-system path when isFileURL, else its URI text

  bool operator==(const SelectedItem&) const = default;
};

// Looked up by string_view, so that a lookup makes no string.
struct ExtensionHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};
using ExtensionSet = std::unordered_set<std::string, ExtensionHash, std::equal_to<>>;

// Built once per process, safely under concurrent first use, never freed.
const ExtensionSet& VideoExtensions();
const ExtensionSet& AudioExtensions();
const ExtensionSet& MediaExtensions();  // video and audio together

// Lower-cased text after the last "." of the item's last path component.
std::string ItemExtension(const SelectedItem& item);

// Items without a path count for no kind, here and in the title rule: no action could hand
// them over, and a menu whose items do nothing is worse than none.
bool ContainsSupportedMedia(const std::vector<SelectedItem>& items);

inline constexpr std::string_view kTitleVideoOnly = N_("Extract Audio As\u2026");
inline constexpr std::string_view kTitleAudioOnly = N_("Convert Audio To\u2026");
inline constexpr std::string_view kTitleMixed = N_("Convert to Audio\u2026");

std::string_view MenuTitleForSelectedURLs(const std::vector<SelectedItem>& items);

struct MenuEntry {
  enum class Kind { kItem, kSubmenu, kSeparator };
  Kind kind = Kind::kItem;
  std::string title;               // empty for a separator
  const Action* action = nullptr;  // an item's action, in AllActions(); none otherwise
  std::vector<MenuEntry> entries;  // a submenu's entries

  bool operator==(const MenuEntry&) const = default;
};

// The context menu of the selected items is kind 0; every other kind gets none.
inline constexpr unsigned long kContextMenuKind = 0;

// The entries of the root menu for that kind and selection; empty means no menu.
std::vector<MenuEntry> MenuForMenuKind(unsigned long kind, const std::vector<SelectedItem>& selection);

// The menu as text, one line per entry, two spaces of indent per level: a submenu by its
// title, an item as "title [action]", a separator as kSeparatorTitle.
inline constexpr std::string_view kSeparatorTitle = "\u2014";
std::string MenuListing(const std::vector<MenuEntry>& entries);

// Folders the extension serves: "/" and every folder listed in "/Volumes" whose name does
// not begin with ".". isFolder is asked with the joined path and follows symbolic links.
std::set<std::string> ServedFolders(const std::vector<std::string>& volumesListing,
                                    const std::function<bool(const std::string&)>& isFolder);

// The lines the extension writes to the system log.
std::string MonitoringLogLine(std::size_t folderCount);
inline constexpr std::string_view kInitializedLogLine = "Quillon extension initialized";
std::string MenuKindLogLine(unsigned long kind);

}  // namespace quillon

/*
 * Turns a selection into a tree of MenuEntry values, and such a tree into text. MenuForMenuKind
 * checks the menu kind and looks for one supported item; KindsIn then reduces the selection to two
 * flags, which choose the title and whether compression is offered. Both scans look extensions up
 * in sets that are built on first use and only read afterwards. Items point into the action table
 * instead of copying its rows.
 */
#include "menu_decisions.h"

#include <string_view>

#include "media_kinds.h"
#include "translation.h"

namespace quillon {

namespace {

// Lookups use the lower-case text from ItemExtension, so a table entry with a capital letter would
// never match.
template <typename Table>
ExtensionSet SetOf(const Table& table) {
  ExtensionSet set;
  for (const std::string_view extension : table) set.emplace(extension);
  return set;
}

struct MediaKinds {
  bool video = false;
  bool audio = false;
};

MediaKinds KindsIn(const std::vector<SelectedItem>& items) {
  const ExtensionSet& video = VideoExtensions();
  const ExtensionSet& audio = AudioExtensions();
  MediaKinds kinds;
  for (const SelectedItem& item : items) {
    if (!item.isFileURL) continue;
    const std::string extension = ItemExtension(item);
    kinds.video = kinds.video || video.contains(extension);
    kinds.audio = kinds.audio || audio.contains(extension);
    // The flags are only ever raised, so nothing later in the selection can change the answer.
    if (kinds.video && kinds.audio) break;
  }
  return kinds;
}

// With neither flag set, as for an empty selection, the mixed title is the fallback.
std::string_view TitleFor(MediaKinds kinds) {
  if (kinds.video && !kinds.audio) return _(kTitleVideoOnly.data());
  if (kinds.audio && !kinds.video) return _(kTitleAudioOnly.data());
  return _(kTitleMixed.data());
}

// Titles are marked where the table spells them; the audio formats' names have no entry.
MenuEntry Item(const Action& action) { return {MenuEntry::Kind::kItem, _(action.title.data()), &action, {}}; }

MenuEntry Submenu(std::string_view title, std::vector<MenuEntry> entries) {
  return {MenuEntry::Kind::kSubmenu, std::string(title), nullptr, std::move(entries)};
}

}  // namespace

// Function-local statics: C++ guarantees one initialisation even under concurrent first use.
const ExtensionSet& VideoExtensions() {
  static const ExtensionSet* const table = new ExtensionSet(SetOf(kVideoExtensions));
  return *table;
}

const ExtensionSet& AudioExtensions() {
  static const ExtensionSet* const table = new ExtensionSet(SetOf(kAudioExtensions));
  return *table;
}

const ExtensionSet& MediaExtensions() {
  static const ExtensionSet* const table = [] {
    // Starts from a copy because the video set is shared and constant; an extension in both tables
    // is kept once.
    auto* both = new ExtensionSet(VideoExtensions());
    both->insert(AudioExtensions().begin(), AudioExtensions().end());
    return both;
  }();
  return *table;
}

std::string ItemExtension(const SelectedItem& item) { return PathExtension(item.location); }

// Applies the same tests as KindsIn, against the union of both sets, so true here means that at
// least one of its flags will be set.
bool ContainsSupportedMedia(const std::vector<SelectedItem>& items) {
  const ExtensionSet& supported = MediaExtensions();
  for (const SelectedItem& item : items) {
    if (item.isFileURL && supported.contains(ItemExtension(item))) return true;
  }
  return false;
}

std::string_view MenuTitleForSelectedURLs(const std::vector<SelectedItem>& items) { return TitleFor(KindsIn(items)); }

std::vector<MenuEntry> MenuForMenuKind(unsigned long kind, const std::vector<SelectedItem>& selection) {
  if (kind != kContextMenuKind || !ContainsSupportedMedia(selection)) return {};
  const MediaKinds kinds = KindsIn(selection);
  std::vector<MenuEntry> conversions;
  std::vector<MenuEntry> compressions;
  // One pass splits the table and keeps its order: three conversions, and six compressions that
  // become seven entries with the separator.
  for (const Action& action : AllActions()) {
    if (action.operation == Operation::kConvert) {
      conversions.push_back(Item(action));
      continue;
    }
    compressions.push_back(Item(action));
    // The quick re-encode stands apart from the size limits.
    if (action.option == WordOf(CompressTarget::kQuick)) {
      compressions.push_back(MenuEntry{MenuEntry::Kind::kSeparator, {}, nullptr, {}});
    }
  }
  std::vector<MenuEntry> root;
  root.push_back(Submenu(TitleFor(kinds), std::move(conversions)));
  // A video selected with a text file gets both submenus; audio alone gets just the first, and the
  // compressions are dropped.
  if (kinds.video) root.push_back(Submenu(_("Compress Video"), std::move(compressions)));
  return root;
}

namespace {
void AppendListing(const std::vector<MenuEntry>& entries, int level, std::string& text) {
  for (const MenuEntry& entry : entries) {
    text.append(2 * level, ' ');
    switch (entry.kind) {
      case MenuEntry::Kind::kSeparator:
        text += kSeparatorTitle;
        break;
      case MenuEntry::Kind::kItem:
        text += entry.title + " [" + std::string(entry.action ? entry.action->name : "") + "]";
        break;
      case MenuEntry::Kind::kSubmenu:
        text += entry.title;
        break;
    }
    text += '\n';
    // Items and separators are built without entries, so the recursion ends at them. At level 1
    // the MP3 item is indented by two spaces and reads "MP3 [convertToMP3]".
    AppendListing(entry.entries, level + 1, text);
  }
}
}  // namespace

std::string MenuListing(const std::vector<MenuEntry>& entries) {
  std::string text;
  AppendListing(entries, 0, text);
  return text;
}

// The result is never empty: the names "Disk" and ".cache" give "/" and, if isFolder agrees,
// "/Volumes/Disk".
std::set<std::string> ServedFolders(const std::vector<std::string>& volumesListing,
                                    const std::function<bool(const std::string&)>& isFolder) {
  std::set<std::string> folders{"/"};
  for (const std::string& name : volumesListing) {
    // The empty check must come first, since front() is undefined on an empty string.
    if (name.empty() || name.front() == '.') continue;
    const std::string path = "/Volumes/" + name;
    if (isFolder(path)) folders.insert(path);
  }
  return folders;
}

std::string MonitoringLogLine(std::size_t folderCount) {
  return "Quillon monitoring " + std::to_string(folderCount) + " directories";
}

std::string MenuKindLogLine(unsigned long kind) { return "Quillon requested menu kind: " + std::to_string(kind); }

}  // namespace quillon

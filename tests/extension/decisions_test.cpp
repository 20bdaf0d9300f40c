/*
 * Checks the decisions behind the context menu and the hand-over to the host by plain calls:
 * selections, bundle paths and flags go in, and menu entries, log lines and action URLs are
 * compared with tables of expected values. The selected paths are literals that the tests never
 * create. The menu tests settle what is offered, the dispatch tests which files an action passes
 * on and to which host, and the token tests when the focus is asked for. Expected values come
 * partly from the shared vocabulary and partly from literals, so that a changed word shows up in
 * the literal ones.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "action_dispatch.h"
#include "action_url.h"
#include "action_url_items.h"
#include "documented_forms.h"
#include "launch_token.h"
#include "menu_decisions.h"

namespace quillon {
namespace {

// Makes an item with a local path; items written out with false instead stand for places that have
// only a URI.
SelectedItem File(std::string path) { return {true, std::move(path)}; }

TEST(ExtensionMenu, TitleAndSubmenusFollowTheSelection) {
  // The name ends in .mov on purpose: only the missing local path can keep it from counting as a
  // video.
  const SelectedItem remoteVideo{false, "sftp://host/share/remote.mov"};
  struct Case {
    std::vector<SelectedItem> selection;
    std::optional<std::string_view> title;  // none: no menu at all
    bool compress;
  };
  // Unsupported files neither add to the title nor spoil it: a.mp4 with notes.txt is still titled
  // as video only, while a.mp4 with b.mp3 is mixed. A single video is enough for the compress
  // submenu.
  const Case cases[] = {
      {{File("/v/clip.MOV")}, kTitleVideoOnly, true},
      {{File("/a/a.mp3"), File("/a/b.WAV")}, kTitleAudioOnly, false},
      {{File("/m/a.mp4"), File("/m/b.mp3")}, kTitleMixed, true},
      {{File("/m/a.mp4"), File("/m/notes.txt")}, kTitleVideoOnly, true},
      {{File("/m/a.mp3"), File("/m/notes.txt")}, kTitleAudioOnly, false},
      {{File("/m/notes.txt")}, std::nullopt, false},
      {{File("/m/Folder")}, std::nullopt, false},
      {{}, std::nullopt, false},
      {{File("/m/holiday.mov/")}, kTitleVideoOnly, true},    // a folder counts by its name
      {{File("/m/x.mp3/clip")}, std::nullopt, false},         // only the last component counts
      {{File("/m/take.2.Opus")}, kTitleAudioOnly, false},     // the last dot counts
      // An item without a local path (a network place GIO or KIO gives none) counts for nothing.
      {{remoteVideo}, std::nullopt, false},
      {{File("/a/a.mp3"), remoteVideo}, kTitleAudioOnly, false},
      {{remoteVideo, File("/m/notes.txt")}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    const std::string where = c.selection.empty() ? "empty" : c.selection.front().location;
    const std::vector<MenuEntry> menu = MenuForMenuKind(kContextMenuKind, c.selection);
    // The yes-or-no answer must agree with the menu: supported media is reported exactly where a
    // title is expected.
    EXPECT_EQ(ContainsSupportedMedia(c.selection), c.title.has_value()) << where;
    if (!c.title) {
      EXPECT_TRUE(menu.empty()) << where;
      continue;
    }
    // One submenu for extracting audio, and a second for compressing when a video is selected.
    // This is an assertion because menu[0] is read next.
    ASSERT_EQ(menu.size(), c.compress ? 2u : 1u) << where;
    EXPECT_EQ(menu[0].title, *c.title) << where;
    EXPECT_EQ(MenuTitleForSelectedURLs(c.selection), *c.title) << where;
  }
  // With nothing supported the title function still answers, with the mixed title, so a title is
  // no sign that a menu exists.
  EXPECT_EQ(MenuTitleForSelectedURLs({}), kTitleMixed);
  EXPECT_EQ(MenuTitleForSelectedURLs({File("/n/notes.txt")}), kTitleMixed);
}

TEST(ExtensionMenu, OnlyTheContextMenuOfItemsGetsEntries) {
  for (const unsigned long kind : {1ul, 2ul, 3ul, 99ul}) {
    // The same kind of selection gets two submenus under kContextMenuKind, so the menu kind alone
    // empties the menu here.
    EXPECT_TRUE(MenuForMenuKind(kind, {File("/v/clip.mov")}).empty()) << kind;
  }
  EXPECT_EQ(MenuKindLogLine(1), "Quillon requested menu kind: 1");
}

TEST(ExtensionMenu, TreeHasTheFixedEntriesInOrder) {
  const std::string listing = MenuListing(MenuForMenuKind(kContextMenuKind, {File("/v/clip.mp4")}));
  EXPECT_EQ(listing,
            "Extract Audio As\u2026\n"
            "  MP3 [convertToMP3]\n"
            "  M4A [convertToM4A]\n"
            "  WAV [convertToWAV]\n"
            "Compress Video\n"
            "  Quick Compress [compressQuick]\n"
            "  \u2014\n"
            "  Under 10 MB [compress10]\n"
            "  Under 20 MB [compress20]\n"
            "  Under 50 MB [compress50]\n"
            "  Under 100 MB [compress100]\n"
            "  Custom Size\u2026 [compressCustom]\n");
  // Every item names an action that exists.
  for (const MenuEntry& submenu : MenuForMenuKind(kContextMenuKind, {File("/v/clip.mp4")})) {
    for (const MenuEntry& entry : submenu.entries) {
      // Other entries, such as the separator shown as a dash in the listing, are passed over, as
      // only items must carry an action.
      if (entry.kind == MenuEntry::Kind::kItem) {
        ASSERT_NE(entry.action, nullptr) << entry.title;
        // Compares addresses, not contents: the menu must point at the very object FindAction
        // returns, not at a copy.
        EXPECT_EQ(FindAction(entry.action->name), entry.action) << entry.title;
      }
    }
  }
  EXPECT_EQ(VideoExtensions().size(), 6u);
  EXPECT_EQ(AudioExtensions().size(), 10u);
  // 16 is 6 + 10, so the combined list has room for every video and audio extension only if none
  // is in both.
  EXPECT_EQ(MediaExtensions().size(), 16u);
}

TEST(ExtensionServedFolders, RootAlwaysVisibleFoldersOfVolumes) {
  const std::map<std::string, bool> folders = {
      {"/Volumes/.hidden", true}, {"/Volumes/Data", true}, {"/Volumes/notes.txt", false}};
  // The contains check comes first because at() throws for a name the map lacks, as "Vanished"
  // does.
  const auto isFolder = [&](const std::string& path) { return folders.contains(path) && folders.at(path); };
  // Of the four names only Data is left: .hidden is a folder but starts with a dot, notes.txt is
  // no folder and Vanished does not exist. The root is served in any case, even with no names at
  // all, as the next check shows.
  const std::set<std::string> served = ServedFolders({".hidden", "Data", "notes.txt", "Vanished"}, isFolder);
  EXPECT_EQ(served, (std::set<std::string>{"/", "/Volumes/Data"}));
  EXPECT_EQ(ServedFolders({}, isFolder), std::set<std::string>{"/"});
  EXPECT_EQ(MonitoringLogLine(1), "Quillon monitoring 1 directories");
}

// The count argument is the whole tail of the line, separator included, for example ", selected:
// 5".
std::string Requested(AudioFormat format, std::string_view count) {
  return "Quillon conversion requested: " + std::string(WordOf(format)) + std::string(count);
}

// One action on one selection, with the log lines and query items it must give. A case can log and
// still hand nothing over.
struct PlanCase {
  std::string_view action;
  std::vector<SelectedItem> selection;
  std::vector<std::string> logLines;
  std::optional<std::vector<QueryItem>> items;  // none: nothing is handed over
};

TEST(ExtensionDispatch, ActionsKeepTheirKindOfFilesInSelectionOrder) {
  // Packs a leading dash, a newline, quotes, a non-ASCII letter, an upper-case extension and
  // characters with a meaning in URLs into one path, which must come back from the action URL
  // unchanged.
  const std::string odd = "/Volumes/Data/-clip one & two = #3 100% a+b \"q\" 'x'\n\u00dcber.MOV";
  // Five items, of which converting keeps three: the odd path and b.mp3 twice, since duplicates
  // stay. Compressing keeps only the odd path. The logged count is that of the whole selection,
  // hence 5 and not 3.
  const std::vector<SelectedItem> mixed = {File(odd), File("/d/b.mp3"), File("/d/notes.txt"),
                                           {false, "sftp://host/c.mov"}, File("/d/b.mp3")};
  const std::vector<SelectedItem> audioOnly = {File("/d/b.mp3")};
  // Only the convert actions log a request line, and they do so even when no file is left to hand
  // over, as the last case shows.
  const PlanCase cases[] = {
      {"convertToMP3", mixed, {Requested(AudioFormat::kMP3, ", selected: 5")},
       std::vector<QueryItem>{FormatItem(AudioFormat::kMP3), PathItem(odd), PathItem("/d/b.mp3"),
                              PathItem("/d/b.mp3")}},
      {"convertToWAV", audioOnly, {Requested(AudioFormat::kWAV, ", selected: 1")},
       std::vector<QueryItem>{FormatItem(AudioFormat::kWAV), PathItem("/d/b.mp3")}},
      {"compress10", mixed, {}, std::vector<QueryItem>{TargetItem(CompressTarget::k10), PathItem(odd)}},
      {"compressQuick", mixed, {}, std::vector<QueryItem>{TargetItem(CompressTarget::kQuick), PathItem(odd)}},
      {"compressCustom", mixed, {}, std::vector<QueryItem>{TargetItem(CompressTarget::kCustom), PathItem(odd)}},
      {"compress100", audioOnly, {"Quillon found no supported selected files"}, std::nullopt},
      {"convertToM4A", {File("/d/notes.txt"), {false, "sftp://host/c.mp3"}},
       {Requested(AudioFormat::kM4A, ", selected: 2"), "Quillon found no supported selected files"},
       std::nullopt},
  };
  const std::string bundle = "/opt/Quillon.app/Contents/PlugIns/QuillonExtension.appex";
  for (const PlanCase& c : cases) {
    const Action* action = FindAction(c.action);
    ASSERT_NE(action, nullptr) << c.action;
    const DispatchPlan plan = PlanAction(*action, c.selection, bundle);
    EXPECT_EQ(plan.logLines, c.logLines) << c.action;
    ASSERT_EQ(plan.handOver.has_value(), c.items.has_value()) << c.action;
    if (!plan.handOver) continue;
    EXPECT_EQ(plan.handOver->hostApplication, "/opt/Quillon.app");
    EXPECT_EQ(plan.handOver->hostExecutable, "/opt/Quillon.app/Contents/MacOS/Quillon");
    // The URL is read back into its parts, so this test does not depend on how characters are
    // escaped; the next one compares the exact text.
    const auto read = ReadURLComponents(plan.handOver->actionURL);
    ASSERT_TRUE(read) << plan.handOver->actionURL;
    EXPECT_EQ(read->scheme, "quillon");
    EXPECT_EQ(read->host, std::string(WordOf(action->operation)));
    EXPECT_EQ(read->items, *c.items) << c.action;
  }
}

// The README's forms, as literals: a word renamed in the vocabulary fails here.
TEST(ExtensionDispatch, WritesTheDocumentedActionURLs) {
  // notes.txt sits between the two videos to show that dropping it leaves the others in order.
  const struct {
    const char* action;
    std::vector<SelectedItem> selection;
    std::string_view url;
  } cases[] = {
      {"compress20", {File("/home/me/clip.mov"), File("/home/me/notes.txt"), File("/home/me/My Film.mkv")},
       documented::kCompressURL},
      {"convertToMP3", {File("/home/me/song.wav")}, documented::kConvertURL},
  };
  for (const auto& c : cases) {
    const Action* action = FindAction(c.action);
    ASSERT_NE(action, nullptr) << c.action;
    const DispatchPlan plan = PlanAction(*action, c.selection, "/opt/Quillon.app/Contents/PlugIns/QuillonExtension.appex");
    ASSERT_TRUE(plan.handOver) << c.action;
    EXPECT_EQ(plan.handOver->actionURL, c.url);
  }
}

TEST(ExtensionDispatch, HostIsThreeLevelsAboveTheBundle) {
  // The path is normalised before the three steps up: /a/b/../Other.App/Contents/./PlugIns/X.appex
  // becomes /a/Other.App/Contents/PlugIns/X.appex and gives /a/Other.App. Three steps up from the
  // build folder's bundle lead to /tmp, which is no .app, so there is no host. The case of the
  // .app ending does not matter.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"/Applications/Quillon.app/Contents/PlugIns/QuillonExtension.appex", "/Applications/Quillon.app"},
      {"/Applications/Quillon.app/Contents/PlugIns/QuillonExtension.appex/", "/Applications/Quillon.app"},
      {"/Apps/QUILLON.APP/Contents/PlugIns/QuillonExtension.appex", "/Apps/QUILLON.APP"},
      {"/a/b/../Other.App/Contents/./PlugIns/X.appex", "/a/Other.App"},
      {"/tmp/build/Products/QuillonExtension.appex", std::nullopt},
      {"/Contents/PlugIns/QuillonExtension.appex", std::nullopt},
      {"/x.appex", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [bundle, host] : cases) EXPECT_EQ(HostApplicationPathForBundle(bundle), host) << bundle;

  // The step before that one: from the library's own file, three levels up, to the extension
  // bundle.
  EXPECT_EQ(ExtensionBundleForExecutable("/o/Quillon.app/Contents/PlugIns/QuillonExtension.appex/Contents/MacOS/"
                                         "libquillon-nautilus.so"),
            "/o/Quillon.app/Contents/PlugIns/QuillonExtension.appex");

  const std::string rejected = "/tmp/build/Products/QuillonExtension.appex";
  // The selection is a valid video, so only the bundle path can stop the hand-over, and the log
  // line must quote it.
  const DispatchPlan plan = PlanAction(*FindAction("compress20"), {File("/v/a.mov")}, rejected);
  EXPECT_FALSE(plan.handOver);
  EXPECT_EQ(plan.logLines,
            std::vector<std::string>{"Quillon could not resolve host app from /tmp/build/Products/QuillonExtension.appex"});
  // No error means success and is written as yes; an error's text takes its place word for word.
  EXPECT_EQ(HandOverLogLine("/o/Quillon.app", std::nullopt), "Quillon handed conversion to host /o/Quillon.app: yes");
  EXPECT_EQ(HandOverLogLine("/o/Quillon.app", "Broken pipe"),
            "Quillon handed conversion to host /o/Quillon.app: Broken pipe");
}

TEST(ExtensionLaunchToken, OnlyTheOptionsDialogAsksForTheFocus) {
  // Runs over all actions, so a new one that takes the token fails here until this expectation
  // changes.
  for (const Action& action : AllActions()) {
    EXPECT_EQ(ActionTakesActivationToken(action), action.name == "compressCustom") << action.name;
  }
  // The flag decides which of the two fields carries the token; the other stays empty.
  EXPECT_EQ(LaunchToken("t1", true), (ActivationToken{"", "t1"}));
  EXPECT_EQ(LaunchToken("s_TIME5", false), (ActivationToken{"s_TIME5", ""}));
}

TEST(ExtensionLaunchToken, AskedForOnlyWhenTheHostCanSpendIt) {
  const Action& custom = *FindAction("compressCustom");
  const Action& preset = *FindAction("compress10");
  // For the custom size the two flags must agree: both false or both true asks, and either mix
  // does not. A preset does not ask even where they agree.
  const struct {
    const char* what;
    const Action& action;
    bool waylandDisplay;
    bool hostNativeWayland;
    bool asks;
  } cases[] = {
      {"X11 session", custom, false, false, true},
      {"Wayland file manager, native host", custom, true, true, true},
      {"Wayland file manager, host on XWayland", custom, true, false, false},
      {"X11 file manager, native host", custom, false, true, false},
      {"a preset never", preset, true, true, false},
      {"a preset on X11 neither", preset, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AsksForLaunchToken(c.action, c.waylandDisplay, c.hostNativeWayland), c.asks) << c.what;
  }
}

}  // namespace
}  // namespace quillon

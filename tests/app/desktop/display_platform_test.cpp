/*
 * Checks how an environment decides the list of Qt platforms to try, whether the host then counts
 * as a native Wayland client, and which X authority file is picked up. The first two tests pass a
 * map through Lookup, so the process's own variables play no part, and key files are real files in
 * temporary folders. The last test calls the file search directly, since the platform choice
 * relies on it when XAUTHORITY names no key.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "display_platform.h"
#include "environment_fixture.h"
#include "test_support.h"

namespace quillon {
namespace {

using testing::TempDir;
using testing::WriteFile;
using testing::Environment;
using testing::Lookup;

// XWayland goes first only when three things meet: a Wayland session, a DISPLAY and a key. A key
// is a non-empty XAUTHORITY or a file of mutter's in XDG_RUNTIME_DIR; an empty XAUTHORITY counts
// as none, which turns the list into "wayland;xcb". XDG_SESSION_TYPE=x11 outweighs a set
// WAYLAND_DISPLAY, as the nested compositor row shows.
TEST(DisplayPlatform, AWaylandSessionPrefersXWaylandWhenItsKeyIsKnown) {
  TempDir runtime;  // holds no key of mutter's
  TempDir mutterRuntime;
  const auto key = mutterRuntime.path() / ".mutter-Xwaylandauth.AB12CD";
  WriteFile(key, "cookie");
  const std::string none = runtime.path().string();
  const std::string mutter = mutterRuntime.path().string();
  struct Case {
    const char* what;
    Environment environment;
    // The second string is filled only when the key was found in the runtime folder; with
    // XAUTHORITY already set it stays empty. A bare {} means that nothing is chosen and the
    // environment stands as it is.
    DisplayPlatform expected;
  };
  const Case cases[] = {
      {"Wayland with XWayland and its key", {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}, {"XAUTHORITY", "/k"}},
       {"xcb;wayland", ""}},
      {"the session type alone says Wayland",
       {{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", ":0"}, {"XAUTHORITY", "/k"}},
       {"xcb;wayland", ""}},
      {"no key in the environment: mutter's",
       {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}, {"XDG_RUNTIME_DIR", mutter}},
       {"xcb;wayland", key.string()}},
      {"no key anywhere: XWayland would refuse us",
       {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}, {"XAUTHORITY", ""}, {"XDG_RUNTIME_DIR", none}},
       {"wayland;xcb", ""}},
      {"no key and no runtime folder", {{"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", ":0"}}, {"wayland;xcb", ""}},
      {"no X display", {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_RUNTIME_DIR", mutter}}, {"wayland", ""}},
      {"the user's choice wins",
       {{"QT_QPA_PLATFORM", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}, {"XAUTHORITY", "/k"}},
       {}},
      {"the user's choice wins without a key",
       {{"QT_QPA_PLATFORM", "xcb"}, {"XDG_SESSION_TYPE", "wayland"}, {"DISPLAY", ":0"}, {"XDG_RUNTIME_DIR", mutter}},
       {}},
      {"an X11 session", {{"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", ":0"}, {"XAUTHORITY", "/k"}}, {}},
      {"a nested compositor in an X11 session",
       {{"XDG_SESSION_TYPE", "x11"}, {"WAYLAND_DISPLAY", "wayland-1"}, {"DISPLAY", ":0"}},
       {}},
      {"an X display without a session type", {{"DISPLAY", ":0"}, {"XDG_RUNTIME_DIR", mutter}}, {}},
      {"no display at all", {{"XDG_SESSION_TYPE", "wayland"}, {"XDG_RUNTIME_DIR", mutter}}, {}},
      {"nothing set", {}, {}},
  };
  for (const Case& c : cases) {
    const DisplayPlatform chosen = ChooseDisplayPlatform(Lookup(c.environment));
    EXPECT_EQ(chosen.qtPlatform, c.expected.qtPlatform) << c.what;
    EXPECT_EQ(chosen.xauthority, c.expected.xauthority) << c.what;
  }
}

// Only the first entry of the platform list counts: the user's "xcb;wayland" is not native
// although Wayland follows, while "wayland-egl" is. Without a user's choice the answer follows the
// chosen list, so a missing key, giving "wayland;xcb", makes the host native.
TEST(DisplayPlatform, NativeWaylandWhenTheFirstPlatformTriedIsWaylands) {
  TempDir runtime;  // holds no key of mutter's
  const std::string none = runtime.path().string();
  const struct {
    const char* what;
    Environment environment;
    bool native;
  } cases[] = {
      {"XWayland with its key", {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}, {"XAUTHORITY", "/k"}}, false},
      {"no key for XWayland", {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}, {"XDG_RUNTIME_DIR", none}}, true},
      {"no X display", {{"WAYLAND_DISPLAY", "wayland-0"}}, true},
      {"the user's Wayland", {{"QT_QPA_PLATFORM", "wayland-egl"}, {"DISPLAY", ":0"}, {"XAUTHORITY", "/k"}}, true},
      {"the user's X11 first",
       {{"QT_QPA_PLATFORM", "xcb;wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_RUNTIME_DIR", none}},
       false},
      {"an X11 session", {{"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", ":0"}}, false},
      {"nothing set", {}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HostShowsNativeWayland(Lookup(c.environment)), c.native) << c.what;
  }
}

TEST(DisplayPlatform, MutterKeyIsTheNewestRegularFileOfItsName) {
  TempDir runtime;
  EXPECT_EQ(MutterXwaylandAuthority(runtime.path()), std::nullopt);
  // A folder that does not exist gives the same empty result as one without keys.
  EXPECT_EQ(MutterXwaylandAuthority(runtime.path() / "missing"), std::nullopt);

  const auto now = std::filesystem::file_time_type::clock::now();
  const auto stale = runtime.path() / ".mutter-Xwaylandauth.OLD111";
  const auto live = runtime.path() / ".mutter-Xwaylandauth.NEW222";
  WriteFile(live, "live");
  WriteFile(stale, "stale");
  // The live key is written first, so its age has to be set by hand: one hour against 48 makes it
  // the newer of the two.
  std::filesystem::last_write_time(live, now - std::chrono::hours(1));
  std::filesystem::last_write_time(stale, now - std::chrono::hours(48));
  // Newer, but not a key file of mutter's.
  WriteFile(runtime.path() / "xauth_ZZZ999", "other");
  // Both names match the pattern, and the directory is newer than the live key, so only the check
  // for a regular file keeps it from winning.
  std::filesystem::create_directory(runtime.path() / ".mutter-Xwaylandauth.DIR333");
  std::filesystem::create_symlink(stale, runtime.path() / ".mutter-Xwaylandauth.LNK444");
  EXPECT_EQ(MutterXwaylandAuthority(runtime.path()), live);
}

}  // namespace
}  // namespace quillon

/*
 * Covers what happens to a launch around Qt's start: the arguments Qt is given, the activation
 * token taken from the environment, and whether a running primary accepts a later start's token.
 * The first and last tests work on plain values, while the middle one changes the real process
 * environment and has to restore it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "environment_fixture.h"
#include "test_support.h"
#include "window_activation.h"

namespace quillon {
namespace {

using testing::TempDir;
using testing::WriteFile;
using testing::Environment;
using testing::Lookup;

// Each expectation holds the full argument list, the key file to export and whether the host is
// native Wayland. With DISPLAY set, no XAUTHORITY and a key in the runtime folder, "-platform" and
// "xcb;wayland" follow the given arguments and the key's path is returned.
TEST(WindowActivation, QtStartsWithThePlatformTheDesktopNeeds) {
  TempDir runtime;
  const auto key = runtime.path() / ".mutter-Xwaylandauth.AB12CD";
  WriteFile(key, "cookie");
  const std::string mutter = runtime.path().string();
  const std::vector<std::string> given{"/app/Quillon", "--urls-from-stdin"};
  // Works on a copy, so that `given` stays unchanged for the rows that expect nothing added.
  const auto with = [&](std::vector<std::string> added) {
    std::vector<std::string> arguments = given;
    arguments.insert(arguments.end(), added.begin(), added.end());
    return arguments;
  };
  const struct {
    const char* what;
    Environment environment;
    QtStart expected;
  } cases[] = {
      {"XWayland with its key", {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}, {"XAUTHORITY", "/k"}},
       {with({"-platform", "xcb;wayland"}), "", false}},
      {"XWayland with mutter's key, which goes into the environment",
       {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}, {"XDG_RUNTIME_DIR", mutter}},
       {with({"-platform", "xcb;wayland"}), key.string(), false}},
      {"no X display", {{"WAYLAND_DISPLAY", "wayland-0"}}, {with({"-platform", "wayland"}), "", true}},
      {"the user's choice: nothing added", {{"QT_QPA_PLATFORM", "wayland"}, {"DISPLAY", ":0"}}, {given, "", true}},
      {"an X11 session: nothing added", {{"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", ":0"}}, {given, "", false}},
  };
  for (const auto& c : cases) EXPECT_EQ(ChooseQtStart(given, Lookup(c.environment)), c.expected) << c.what;
}

// Before Qt starts: the startup id always leaves the environment; an xdg-activation token
// stays there only for Qt's Wayland platform, which spends it, so that nothing of ours sets
// the environment once Qt's threads run.
TEST(WindowActivation, TheTokenIsTakenOutOfTheEnvironmentUnlessQtsWaylandSpendsIt) {
  const struct {
    const char* what;
    bool nativeWayland;
    bool xdgLeftForQt;
  } cases[] = {
      {"a host on X11 or XWayland", false, false},
      {"a native Wayland host", true, true},
  };
  for (const auto& c : cases) {
    // Both variables are set anew in each round, because the call removes the startup id every
    // time and the other token in the first row.
    setenv("DESKTOP_STARTUP_ID", "files-3_TIME7", 1);
    setenv("XDG_ACTIVATION_TOKEN", "wl-3", 1);
    // The returned token is complete in both rows, even where the variable is left for Qt.
    EXPECT_EQ(TakeActivationToken(c.nativeWayland), (ActivationToken{"files-3_TIME7", "wl-3"})) << c.what;
    EXPECT_EQ(getenv("DESKTOP_STARTUP_ID"), nullptr) << c.what;
    // getenv returns null for an unset variable, which must not reach std::string, so it is turned
    // into empty text.
    const char* left = getenv("XDG_ACTIVATION_TOKEN");
    EXPECT_EQ(left ? std::string(left) : "", c.xdgLeftForQt ? "wl-3" : "") << c.what;
    // In the native row the token is still set here and would otherwise leak into later tests.
    unsetenv("XDG_ACTIVATION_TOKEN");
  }
}

// What a primary does with a later start's token; refused, the later start runs on its own.
TEST(WindowActivation, APrimarySpendsOnlyAHandedOverStartupIdAndOnlyOnX11) {
  const struct {
    const char* what;
    ActivationToken token;
    bool x11;
    bool spends;
  } cases[] = {
      {"no token", {}, false, true},
      {"no token, X11", {}, true, true},
      {"a startup id on X11", {"files-1_TIME5", ""}, true, true},
      {"a startup id on Wayland", {"files-1_TIME5", ""}, false, false},
      {"an xdg-activation token on X11, which can never end its launch", {"", "wl-1"}, true, false},
      {"an xdg-activation token on Wayland, where only the start's own environment carries it", {"", "wl-1"},
       false, false},
      {"both on X11", {"files-1_TIME5", "wl-1"}, true, false},
  };
  // An empty token is accepted on either platform, as there is nothing to spend. Any
  // xdg-activation token leads to refusal, even beside a startup id that X11 could have used
  // alone.
  for (const auto& c : cases) EXPECT_EQ(SpendsHandedOverToken(c.token, c.x11), c.spends) << c.what;
}

}  // namespace
}  // namespace quillon

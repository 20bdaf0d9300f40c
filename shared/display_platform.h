#pragma once
// Which of Qt's platforms the host asks for, decided before Qt starts. On a Wayland
// desktop the host prefers XWayland: there its windows get the desktop's own
// decorations and placement, and the window manager keeps the compression window
// from taking the focus, neither of which a native Wayland client can ask for. The
// file-manager modules make the same decision from the same environment (the host is
// started with theirs), to know which activation token the host can spend.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillon {

// A variable of the host's environment; none when unset.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// This process's own environment.
std::optional<std::string> ProcessEnvironmentVariable(std::string_view name);

// What the host sets in its own environment; an empty member leaves that variable alone.
struct DisplayPlatform {
  std::string qtPlatform;  // QT_QPA_PLATFORM
  std::string xauthority;  // XAUTHORITY

  bool operator==(const DisplayPlatform&) const = default;
};

// In a Wayland session where the user has not chosen a Qt platform: XWayland first,
// native Wayland should that fail ("xcb;wayland"), when an X display and the key to
// it are known; native Wayland first without the key ("wayland;xcb"), and alone
// without an X display. Elsewhere nothing changes.
DisplayPlatform ChooseDisplayPlatform(const EnvironmentLookup& environment);

// Whether the host started with this environment shows its windows as a native Wayland
// client: the first platform its Qt tries, the user's or the chosen one, is Wayland's.
bool HostShowsNativeWayland(const EnvironmentLookup& environment);

// The key file mutter writes for its XWayland server in the runtime folder, for a
// host started without XAUTHORITY (outside the desktop session's environment): the
// newest regular file of this user named ".mutter-Xwaylandauth.*". None when there is none.
std::optional<std::filesystem::path> MutterXwaylandAuthority(const std::filesystem::path& runtimeDir);

}  // namespace quillon

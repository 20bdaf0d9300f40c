#include "display_platform.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace quillon {

namespace {

std::string Value(const EnvironmentLookup& environment, std::string_view name) {
  return environment(name).value_or("");
}

}  // namespace

std::optional<std::string> ProcessEnvironmentVariable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (!value) return std::nullopt;
  return value;
}

DisplayPlatform ChooseDisplayPlatform(const EnvironmentLookup& environment) {
  if (!Value(environment, "QT_QPA_PLATFORM").empty()) return {};
  const std::string sessionType = Value(environment, "XDG_SESSION_TYPE");
  const bool waylandDisplay = !Value(environment, "WAYLAND_DISPLAY").empty();
  // A Wayland display inside an X11 session is a nested compositor, not the desktop.
  const bool waylandSession = sessionType == "wayland" || (waylandDisplay && sessionType != "x11");
  if (!waylandSession) return {};
  const bool x11Display = !Value(environment, "DISPLAY").empty();
  if (!x11Display && !waylandDisplay) return {};  // nothing to choose between: Qt's own default
  if (!x11Display) return {"wayland", ""};
  if (!Value(environment, "XAUTHORITY").empty()) return {"xcb;wayland", ""};
  const std::string runtimeDir = Value(environment, "XDG_RUNTIME_DIR");
  if (!runtimeDir.empty()) {
    if (const auto key = MutterXwaylandAuthority(runtimeDir)) return {"xcb;wayland", key->string()};
  }
  // mutter's and KWin's XWayland refuse a client without their key: native Wayland
  // first, X only where Qt's Wayland platform is not installed or finds no compositor.
  return {"wayland;xcb", ""};
}

bool HostShowsNativeWayland(const EnvironmentLookup& environment) {
  std::string platforms = Value(environment, "QT_QPA_PLATFORM");
  if (platforms.empty()) platforms = ChooseDisplayPlatform(environment).qtPlatform;
  // Qt's Wayland platforms all begin so ("wayland", "wayland-egl"); options follow a colon.
  return std::string_view(platforms).starts_with("wayland");
}

std::optional<std::filesystem::path> MutterXwaylandAuthority(const std::filesystem::path& runtimeDir) {
  constexpr std::string_view kPrefix = ".mutter-Xwaylandauth.";
  std::optional<std::filesystem::path> newest;
  struct timespec newestTime {};
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(runtimeDir, error)) {
    if (!entry.path().filename().string().starts_with(kPrefix)) continue;
    struct stat info {};
    if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
    // A session that crashed leaves its key behind; the running one wrote its own later.
    const bool newer = !newest || info.st_mtim.tv_sec > newestTime.tv_sec ||
                       (info.st_mtim.tv_sec == newestTime.tv_sec && info.st_mtim.tv_nsec > newestTime.tv_nsec);
    if (newer) {
      newest = entry.path();
      newestTime = info.st_mtim;
    }
  }
  return newest;
}

}  // namespace quillon

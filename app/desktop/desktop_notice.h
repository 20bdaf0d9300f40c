#pragma once
// Telling the user about work that has no window of its own to show it in.

#include <string>

namespace quillon {

struct DesktopNotice {
  std::string summary;
  std::string body;
  bool operator==(const DesktopNotice&) const = default;
};

// Hands the notice to the desktop's notification service (org.freedesktop.Notifications
// on the session bus) and returns at once. False when there is no session bus to take it.
bool ShowDesktopNotice(const DesktopNotice& notice);

}  // namespace quillon

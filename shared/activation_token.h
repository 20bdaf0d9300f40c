#pragma once
// The token that lets a window take the keyboard focus in the name of the user's
// click, as a launcher hands it to the program it starts: an X11 startup
// notification id, or a Wayland xdg-activation token, each in its own variable.

#include <string>
#include <string_view>

namespace quillon {

inline constexpr std::string_view kStartupIdVariable = "DESKTOP_STARTUP_ID";
inline constexpr std::string_view kXdgActivationVariable = "XDG_ACTIVATION_TOKEN";

struct ActivationToken {
  std::string startupId;      // kStartupIdVariable
  std::string xdgActivation;  // kXdgActivationVariable

  bool operator==(const ActivationToken&) const = default;
};

}  // namespace quillon

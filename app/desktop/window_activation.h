#pragma once
// How the host meets the desktop that launched it, from its start to the window that
// answers the user's click; the one place of the host that handles the launch's
// activation token (an X11 startup notification id, or a Wayland xdg-activation token).
// Desktops that prevent focus stealing let a window take the focus only with such a token,
// and show a launch as busy until a window ends it.
//
// A start, in order: ChooseQtStart, TakeActivationToken, then claim the instance (which
// hands the token over with the URLs, or makes this start the primary), start Qt, and run
// each request through RunWithActivation. A primary takes a handed-over token only when
// SpendsHandedOverToken says it can spend it; otherwise the later start runs on its own.

#include <functional>
#include <string>
#include <vector>

#include "activation_token.h"
#include "display_platform.h"

class QWidget;

namespace quillon {

// How Qt is started: the command line with the platform chosen for this desktop.
struct QtStart {
  std::vector<std::string> arguments;  // the whole command line, program first
  std::string xauthority;              // set as XAUTHORITY before Qt starts; empty: left alone
  bool nativeWayland = false;          // Qt tries its Wayland platform first

  bool operator==(const QtStart&) const = default;
};

// The platform goes on the command line, not into the environment, so that a file manager
// started to reveal an output keeps its own choice. Decided from the environment before
// anything else, so that the token can be taken knowing who will spend it.
QtStart ChooseQtStart(std::vector<std::string> arguments, const EnvironmentLookup& environment);

// Takes the launch's token out of the environment before Qt starts: Qt would otherwise
// spend a startup id on whichever window shows first. An xdg-activation token stays in the
// environment when `nativeWayland`: Qt's Wayland platform reads it there and spends it on the
// first window it activates, so the host never has to change its environment once Qt's
// threads run. No child inherits either: the child launcher leaves launch tokens out.
ActivationToken TakeActivationToken(bool nativeWayland);

// Whether a primary whose windows are X11 ones (`x11Windows`) can spend a token that a
// later start handed over. A startup id ends only from an X11 window. An xdg-activation
// token never: an X11 window cannot end its launch, and a Wayland one spends only the
// token its environment held when Qt started.
bool SpendsHandedOverToken(const ActivationToken& token, bool x11Windows);

// The same for this running host, from the platform Qt started with.
bool SpendsHandedOverToken(const ActivationToken& token);

// Shows a window in front with the keyboard focus, spending the token when there is
// one; without one, asks as any application may.
void ShowWithFocus(QWidget& window, ActivationToken& token);

// Runs the requests a start brought with its token, then ends the launch feedback (a busy
// pointer, a spinner) of a token that none of them spent.
void RunWithActivation(ActivationToken token, const std::function<void(ActivationToken&)>& requests);

}  // namespace quillon

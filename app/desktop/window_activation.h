#pragma once
// Giving the keyboard focus to a window that answers the user's click, with the
// activation token the launcher handed over: an X11 startup notification id, or a
// Wayland xdg-activation token. Desktops that prevent focus stealing let a window
// take the focus only with such a token.

#include "activation_token.h"

class QWidget;

namespace quillon {

// Takes the launch's token out of the environment, before the toolkit starts: Qt
// would otherwise spend it on whichever window shows first, and every child process
// would inherit it.
ActivationToken TakeActivationToken();

// Shows a window in front with the keyboard focus, spending the token when there is
// one; without one, asks as any application may.
void ShowWithFocus(QWidget& window, ActivationToken& token);

// Ends the launch feedback (a busy pointer, a spinner) of a token no window spent.
void CompleteStartup(ActivationToken& token);

}  // namespace quillon

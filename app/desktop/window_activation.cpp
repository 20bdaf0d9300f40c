#include "window_activation.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "startup_notification.h"

namespace quillon {
namespace {

std::string TakeVariable(std::string_view name) {
  const std::string variable(name);
  const char* value = std::getenv(variable.c_str());
  std::string text = value ? value : "";
  ::unsetenv(variable.c_str());
  return text;
}

xcb_connection_t* X11Connection() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  const auto cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  xcb_atom_t atom = XCB_ATOM_NONE;
  if (reply) atom = reply->atom;
  std::free(reply);
  return atom;
}

xcb_window_t RootWindow(xcb_connection_t* connection) {
  return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}

// Broadcasts the message to the root window, as the startup notification protocol
// asks; `window` is one of ours and only names the sender.
void SendStartupMessage(xcb_connection_t* connection, xcb_window_t window, std::string_view message) {
  const xcb_atom_t begin = Atom(connection, "_NET_STARTUP_INFO_BEGIN");
  const xcb_atom_t more = Atom(connection, "_NET_STARTUP_INFO");
  bool first = true;
  for (const auto& piece : StartupMessagePieces(message)) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 8;
    event.window = window;
    event.type = first ? begin : more;
    std::memcpy(event.data.data8, piece.data(), piece.size());
    xcb_send_event(connection, 0, RootWindow(connection), XCB_EVENT_MASK_PROPERTY_CHANGE,
                   reinterpret_cast<const char*>(&event));
    first = false;
  }
}

// Ends the startup sequence from a window made for the purpose.
void SendStartupRemove(xcb_connection_t* connection, std::string_view startupId) {
  const xcb_window_t sender = xcb_generate_id(connection);
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, sender, RootWindow(connection), -100, -100, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  SendStartupMessage(connection, sender, StartupRemoveMessage(startupId));
  xcb_destroy_window(connection, sender);
  xcb_flush(connection);
}

// Names the launch a window ends before it is mapped, so that the window manager takes the
// time of the user's click from the launch and ends its feedback when the window appears.
void SetStartupIdProperty(xcb_connection_t* connection, xcb_window_t window, std::string_view startupId) {
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, Atom(connection, "_NET_STARTUP_ID"),
                      Atom(connection, "UTF8_STRING"), 8, static_cast<uint32_t>(startupId.size()), startupId.data());
}

// Asks the window manager to activate the window in the name of the user action at
// `time`; a window manager that prevents focus stealing compares it with the time of
// the user's last action elsewhere.
void RequestActiveWindow(xcb_connection_t* connection, xcb_window_t window, std::uint32_t time) {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = Atom(connection, "_NET_ACTIVE_WINDOW");
  event.data.data32[0] = 1;  // the request comes from an application
  event.data.data32[1] = time;
  xcb_send_event(connection, 0, RootWindow(connection),
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(connection);
}

// Ends the launch of a token no window spent: a startup id from an X11 window. An
// xdg-activation token has no such message; Qt keeps it for the next window it activates.
void CompleteStartup(ActivationToken& token) {
  token.xdgActivation.clear();
  if (token.startupId.empty()) return;
  const std::string startupId = std::exchange(token.startupId, {});
  if (xcb_connection_t* connection = X11Connection()) SendStartupRemove(connection, startupId);
}

}  // namespace

QtStart ChooseQtStart(std::vector<std::string> arguments, const EnvironmentLookup& environment) {
  const DisplayPlatform platform = ChooseDisplayPlatform(environment);
  if (!platform.qtPlatform.empty()) {
    arguments.emplace_back("-platform");
    arguments.push_back(platform.qtPlatform);
  }
  return {std::move(arguments), platform.xauthority, HostShowsNativeWayland(environment)};
}

ActivationToken TakeActivationToken(bool nativeWayland) {
  ActivationToken token;
  token.startupId = TakeVariable(kStartupIdVariable);
  if (nativeWayland) {
    token.xdgActivation = ProcessEnvironmentVariable(kXdgActivationVariable).value_or("");
  } else {
    token.xdgActivation = TakeVariable(kXdgActivationVariable);
  }
  return token;
}

bool SpendsHandedOverToken(const ActivationToken& token, bool x11Windows) {
  return token.xdgActivation.empty() && (token.startupId.empty() || x11Windows);
}

bool SpendsHandedOverToken(const ActivationToken& token) {
  return SpendsHandedOverToken(token, X11Connection() != nullptr);
}

void ShowWithFocus(QWidget& window, ActivationToken& token) {
  if (QGuiApplication::platformName() == QLatin1String("wayland")) {
    // Qt's Wayland client spends the token its environment held at the start when asked to
    // activate a window, which needs its surface first; without one it asks as any may.
    token = {};
    window.show();
    window.raise();
    window.activateWindow();
    return;
  }
  xcb_connection_t* connection = X11Connection();
  const std::string startupId = connection ? X11StartupId(std::exchange(token, {})) : std::string();
  if (!startupId.empty()) SetStartupIdProperty(connection, static_cast<xcb_window_t>(window.winId()), startupId);
  window.show();
  window.raise();
  if (startupId.empty()) {
    window.activateWindow();
    return;
  }
  if (const auto time = StartupTime(startupId)) {
    RequestActiveWindow(connection, static_cast<xcb_window_t>(window.winId()), *time);
  } else {
    window.activateWindow();
  }
  SendStartupRemove(connection, startupId);
}

void RunWithActivation(ActivationToken token, const std::function<void(ActivationToken&)>& requests) {
  requests(token);
  CompleteStartup(token);
}

}  // namespace quillon

// SPDX-License-Identifier: MIT
#include "ui/bring_forward.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <cstdint>
#include <cstdlib>

#include "ui/x11_atoms.h"

namespace hexloom {
namespace {

// The source of an activation request that a user made through another
// program, such as a taskbar (EWMH's "pager").
constexpr std::uint32_t kUserRequest = 2;

// Whether a window manager runs that takes activation requests.
bool WindowManagerActivates(xcb_connection_t* connection, xcb_window_t root,
                            xcb_atom_t active_window) {
  const xcb_atom_t supported = InternAtom(connection, "_NET_SUPPORTED");
  if (supported == XCB_ATOM_NONE || active_window == XCB_ATOM_NONE) return false;
  // The length is given in units of 4 bytes, so this reads at most 1024 atoms and a longer list is
  // cut there. A root window without the property gives an empty value, and so the answer is
  // false.
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, root, supported, XCB_ATOM_ATOM, 0, 1024),
      nullptr);
  if (reply == nullptr) return false;
  const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
  const int count = xcb_get_property_value_length(reply) / static_cast<int>(sizeof(xcb_atom_t));
  bool found = false;
  for (int k = 0; k < count && !found; ++k) found = atoms[k] == active_window;
  std::free(reply);
  return found;
}

}  // namespace

void BringForward(QWidget& window) {
  // Clears just the minimized bit, so a maximized or full-screen window keeps that state when it
  // comes back.
  window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
  window.raise();
  // The offscreen platform answers as X11 too, with no connection.
  auto* x11 = QGuiApplication::platformName() == QLatin1String("xcb")
                  ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                  : nullptr;
  xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
  if (connection == nullptr) {
    window.activateWindow();  // on Wayland, with the token the server gave
    return;
  }
  const auto id = static_cast<xcb_window_t>(window.winId());
  // Asked only for the root window of the screen this window is on, which the property lookup and
  // the event below both need.
  xcb_get_geometry_reply_t* geometry =
      xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr);
  if (geometry == nullptr) return;
  const xcb_window_t root = geometry->root;
  std::free(geometry);
  const xcb_atom_t active_window = InternAtom(connection, "_NET_ACTIVE_WINDOW");
  if (WindowManagerActivates(connection, root, active_window)) {
    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = id;
    request.type = active_window;
    request.data.data32[0] = kUserRequest;
    request.data.data32[1] = XCB_CURRENT_TIME;
    request.data.data32[2] = XCB_NONE;
    // Sent to the root with both substructure masks, as EWMH asks: the window manager selects
    // redirection there, so it receives the request and decides what to do with it.
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&request));
  } else {
    // With no manager to act on a message, the focus is set directly. Should the window stop being
    // viewable later, the focus reverts to its parent.
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, id, XCB_CURRENT_TIME);
  }
  // XCB queues requests, and neither branch waits for a reply that would push them out.
  xcb_flush(connection);
}

}  // namespace hexloom

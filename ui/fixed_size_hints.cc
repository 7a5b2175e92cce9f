// SPDX-License-Identifier: MIT
#include "ui/fixed_size_hints.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <array>
#include <cstdint>

#include "ui/x11_atoms.h"

namespace hexloom {
namespace {

// The Motif window manager hints (_MOTIF_WM_HINTS), as window managers read
// them: flags, functions, decorations, input mode, status.
constexpr std::uint32_t kHintsFunctions = 1U << 0;
constexpr std::uint32_t kHintsDecorations = 1U << 1;
// Bit 1, the resize function, is left out of this set on purpose: no path below can offer it.
constexpr std::uint32_t kFuncMove = 1U << 2;
constexpr std::uint32_t kFuncMinimize = 1U << 3;
constexpr std::uint32_t kFuncMaximize = 1U << 4;
constexpr std::uint32_t kFuncClose = 1U << 5;
constexpr std::uint32_t kDecorBorder = 1U << 1;
constexpr std::uint32_t kDecorTitle = 1U << 3;
constexpr std::uint32_t kDecorMenu = 1U << 4;
constexpr std::uint32_t kDecorMinimize = 1U << 5;
constexpr std::uint32_t kDecorMaximize = 1U << 6;

}  // namespace

void AdvertiseFixedSize(QWidget& window) {
  // The offscreen platform answers as X11 too, with no connection.
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
  if (connection == nullptr) return;
  const xcb_atom_t atom = InternAtom(connection, "_MOTIF_WM_HINTS");
  if (atom == XCB_ATOM_NONE) return;

  const Qt::WindowFlags flags = window.windowFlags();
  // Moving, the border and the title are offered whatever the flags say. For Form1, whose flags
  // add the menu, minimize and close, functions ends as 4 + 8 + 32 = 44 and decorations as 2 + 8 +
  // 16 + 32 = 58.
  std::uint32_t functions = kFuncMove;
  std::uint32_t decorations = kDecorBorder | kDecorTitle;
  if (flags & Qt::WindowSystemMenuHint) decorations |= kDecorMenu;
  if (flags & Qt::WindowMinimizeButtonHint) {
    functions |= kFuncMinimize;
    decorations |= kDecorMinimize;
  }
  if (flags & Qt::WindowMaximizeButtonHint) {
    functions |= kFuncMaximize;
    decorations |= kDecorMaximize;
  }
  // Motif has no decoration bit for a close button, so only the function is set.
  if (flags & Qt::WindowCloseButtonHint) functions |= kFuncClose;
  // A window manager heeds a word only if its flag bit is set, so both bits are needed; input mode
  // and status stay 0, unflagged.
  const std::array<std::uint32_t, 5> hints = {kHintsFunctions | kHintsDecorations, functions,
                                              decorations, 0, 0};
  // Replacing discards the hints Qt wrote earlier. The property's type is the same atom as its
  // name, and its data five 32-bit items.
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()),
                      atom, atom, 32, static_cast<std::uint32_t>(hints.size()), hints.data());
  // xcb only buffers the request; flushing sends it now.
  xcb_flush(connection);
}

}  // namespace hexloom

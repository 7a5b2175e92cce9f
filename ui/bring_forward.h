// SPDX-License-Identifier: MIT
// Brings a window forward for the user from outside it, as a click on its
// taskbar entry does: out of the taskbar if minimized, raised and active.
#ifndef HEXLOOM_UI_BRING_FORWARD_H_
#define HEXLOOM_UI_BRING_FORWARD_H_

class QWidget;

namespace hexloom {

// For a request the user made elsewhere (a click on a notification). On X11
// Qt's own activation carries the time of the last event the window saw,
// which the window manager (or the X server, without one) refuses as stale
// once another window took the focus; this asks as a taskbar does.
void BringForward(QWidget& window);

}  // namespace hexloom

#endif  // HEXLOOM_UI_BRING_FORWARD_H_

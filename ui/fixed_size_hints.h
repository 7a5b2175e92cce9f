// SPDX-License-Identifier: MIT
// Tells an X11 window manager that a window's size is fixed. Qt's own Motif
// hints always offer resize handles and the resize function; this replaces
// them with hints that offer only what the window's flags allow.
#ifndef HEXLOOM_UI_FIXED_SIZE_HINTS_H_
#define HEXLOOM_UI_FIXED_SIZE_HINTS_H_

class QWidget;

namespace hexloom {

// Call when `window`'s native window exists and before it is mapped (from
// its show event); does nothing on platforms other than X11.
void AdvertiseFixedSize(QWidget& window);

}  // namespace hexloom

#endif  // HEXLOOM_UI_FIXED_SIZE_HINTS_H_

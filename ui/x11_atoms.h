// SPDX-License-Identifier: MIT
// X atoms by name, on the window's own X connection.
#ifndef HEXLOOM_UI_X11_ATOMS_H_
#define HEXLOOM_UI_X11_ATOMS_H_

#include <xcb/xcb.h>

namespace hexloom {

// The atom named `name`, created when the server has none yet;
// XCB_ATOM_NONE when the server does not answer.
xcb_atom_t InternAtom(xcb_connection_t* connection, const char* name);

}  // namespace hexloom

#endif  // HEXLOOM_UI_X11_ATOMS_H_

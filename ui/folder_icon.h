// SPDX-License-Identifier: MIT
// The directory list's folder pictures, drawn for whatever size and scale
// they are shown at, so they stay sharp on a screen scaled by 2 or 1.5.
#ifndef HEXLOOM_UI_FOLDER_ICON_H_
#define HEXLOOM_UI_FOLDER_ICON_H_

#include <QIcon>

namespace hexloom {

// A folder seen from the front: closed, or open with its front flap tilted
// forward.
QIcon FolderIcon(bool open);

}  // namespace hexloom

#endif  // HEXLOOM_UI_FOLDER_ICON_H_

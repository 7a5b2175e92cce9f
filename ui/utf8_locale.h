// SPDX-License-Identifier: MIT
// The program's character set is UTF-8 whatever the environment says: with
// LANG unset (a minimal system or a container) the C library's set is ASCII,
// and the window system would then get the title's UTF-8 bytes as Latin-1.
#ifndef HEXLOOM_UI_UTF8_LOCALE_H_
#define HEXLOOM_UI_UTF8_LOCALE_H_

namespace hexloom {

// Applies the user's locale; when its character set is not UTF-8, switches
// the character set (LC_CTYPE) to C.UTF-8, in the C library and in the
// environment that Qt reads, and keeps every other category (the language of
// messages among them) as the user set it. Call before QApplication exists.
void UseUtf8CharacterSet();

}  // namespace hexloom

#endif  // HEXLOOM_UI_UTF8_LOCALE_H_

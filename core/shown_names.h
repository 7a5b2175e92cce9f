// SPDX-License-Identifier: MIT
// ShownName: a file name or path as the program shows it, in lists, boxes,
// the status line and what it tells screen readers and the desktop. A name
// may hold any byte but "/" and NUL; shown as it is, a newline would hide
// the lines after it, a tab or control would vanish, and a bidirectional
// control would reorder what follows. Those are written out as escapes, so
// that each name reads as one line, in order, and two different names never
// read the same. The name on disk is never changed.
#ifndef HEXLOOM_CORE_SHOWN_NAMES_H_
#define HEXLOOM_CORE_SHOWN_NAMES_H_

#include <string>
#include <string_view>

namespace hexloom {

// `name` (UTF-8, or the platform's bytes) with these written as escapes:
//   "\"                               as \\  (so that every escape is one)
//   line feed, carriage return, tab   as \n, \r, \t
//   other C0 controls and DEL         as \xHH
//   C1 controls (U+0080-U+009F), the bidirectional controls (U+061C,
//   U+200E, U+200F, U+202A-U+202E, U+2066-U+2069) and the line and
//   paragraph separators (U+2028, U+2029)
//                                     as \uHHHH
//   a yen sign (U+00A5) before n, r, t, x, u, or before anything shown
//   starting with "\" or "¥", which would read as an escape where "\" is
//   drawn "¥" (Japanese fonts)        as \u00A5
// with upper-case hex digits. Everything else passes unchanged, bytes that
// are not valid UTF-8 too, which the window shows as it always has.
std::string ShownName(std::string_view name);

}  // namespace hexloom

#endif  // HEXLOOM_CORE_SHOWN_NAMES_H_

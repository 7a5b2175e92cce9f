// SPDX-License-Identifier: MIT
// Path name helpers: derive a source's extension and its destination's name
// from path text alone, without touching the file system. Paths are UTF-8
// (or the platform's bytes); separators and dots are ASCII, so they are never
// found inside a multi-byte character.
#ifndef HEXLOOM_CORE_PATH_NAMES_H_
#define HEXLOOM_CORE_PATH_NAMES_H_

#include <string>

namespace hexloom {

#if defined(_WIN32)
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// `fn` with `separator` appended unless it already ends in one.
std::string AddPathMark(std::string fn, char separator = kPathSeparator);

// The text after the last "." of the last component, or `fn` itself when
// that component has no ".".
std::string GetExtension(std::string fn, char separator = kPathSeparator);

// `fn` without its extension and the "." before it, or `fn` itself when the
// last component has no ".".
std::string RemoveExtension(std::string fn, char separator = kPathSeparator);

// The directory part of `fn`: everything before its last separator, the
// separator itself for a file in the root, "." when there is none.
std::string DirectoryName(const std::string& fn, char separator = kPathSeparator);

// The last component of `fn`: everything after its last separator.
std::string BaseName(const std::string& fn, char separator = kPathSeparator);

// `path` as an absolute path, taken from `base` (an absolute directory)
// when it is relative, with its "." and ".." names worked out by the text
// alone (".." of the root is the root) and no empty names: "/" at least.
// Uses the platform's separator.
std::string CleanPath(const std::string& path, const std::string& base);

// `c` in lower case if it is an ASCII capital, else unchanged: no locale, so
// the bytes of a multi-byte character pass through.
constexpr char ToLowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `text` with its ASCII capitals in lower case.
std::string ToLowerAscii(std::string text);

}  // namespace hexloom

#endif  // HEXLOOM_CORE_PATH_NAMES_H_

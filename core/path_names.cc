// SPDX-License-Identifier: MIT
#include "core/path_names.h"

#include <utility>
#include <vector>

namespace hexloom {
namespace {

// Position of the "." that starts the extension, or npos when the last
// component has none.
std::string::size_type ExtensionDot(const std::string& fn, char separator) {
  // k stays one past the character looked at, so the unsigned count stops at 0 without wrapping
  // and an empty name skips the loop. A dot that opens the component counts too: "/home/.profile"
  // gives 6, so its extension is "profile".
  for (std::string::size_type k = fn.size(); k > 0; --k) {
    const char c = fn[k - 1];
    if (c == '.') return k - 1;
    if (c == separator) break;
  }
  return std::string::npos;
}

}  // namespace

std::string AddPathMark(std::string fn, char separator) {
  // The empty test comes first because back() needs at least one character.
  if (fn.empty() || fn.back() != separator) fn.push_back(separator);
  return fn;
}

std::string GetExtension(std::string fn, char separator) {
  const auto dot = ExtensionDot(fn, separator);
  if (dot == std::string::npos) return fn;
  return fn.substr(dot + 1);
}

std::string RemoveExtension(std::string fn, char separator) {
  const auto dot = ExtensionDot(fn, separator);
  if (dot != std::string::npos) fn.resize(dot);
  return fn;
}

std::string DirectoryName(const std::string& fn, char separator) {
  const auto last = fn.find_last_of(separator);
  if (last == std::string::npos) return ".";
  // Only one separator is cut off: "a/b/" gives "a/b", and "a//b" gives "a/".
  return last == 0 ? std::string(1, separator) : fn.substr(0, last);
}

std::string BaseName(const std::string& fn, char separator) {
  const auto last = fn.find_last_of(separator);
  return last == std::string::npos ? fn : fn.substr(last + 1);
}

std::string ToLowerAscii(std::string text) {
  // The argument is a char, so this picks the char overload and does not recurse.
  for (char& c : text) c = ToLowerAscii(c);
  return text;
}

std::string CleanPath(const std::string& path, const std::string& base) {
  const std::string absolute =
      !path.empty() && path.front() == kPathSeparator ? path : base + kPathSeparator + path;
  std::vector<std::string> names;
  std::size_t start = 0;
  // After a trailing separator start equals the size; substr still accepts that and gives an empty
  // name, which is dropped.
  while (start <= absolute.size()) {
    std::size_t end = absolute.find(kPathSeparator, start);
    if (end == std::string::npos) end = absolute.size();
    std::string name = absolute.substr(start, end - start);
    if (name == "..") {
      // "../c" from base "/a/b" collects a and b, drops b here, then adds c: "/a/c".
      if (!names.empty()) names.pop_back();
    } else if (!name.empty() && name != ".") {
      names.push_back(std::move(name));
    }
    start = end + 1;
  }
  std::string clean;
  for (const std::string& name : names) clean.append(1, kPathSeparator).append(name);
  return clean.empty() ? std::string(1, kPathSeparator) : clean;
}

}  // namespace hexloom

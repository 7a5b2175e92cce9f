#include "core/path_names.h"

namespace hexloom {
namespace {

// Position of the "." that starts the extension, or npos when the last
// component has none.
std::string::size_type ExtensionDot(const std::string& fn, char separator) {
  for (std::string::size_type k = fn.size(); k > 0; --k) {
    const char c = fn[k - 1];
    if (c == '.') return k - 1;
    if (c == separator) break;
  }
  return std::string::npos;
}

}  // namespace

std::string AddPathMark(std::string fn, char separator) {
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
  return last == 0 ? std::string(1, separator) : fn.substr(0, last);
}

std::string BaseName(const std::string& fn, char separator) {
  const auto last = fn.find_last_of(separator);
  return last == std::string::npos ? fn : fn.substr(last + 1);
}

std::string ToLowerAscii(std::string text) {
  for (char& c : text) c = ToLowerAscii(c);
  return text;
}

}  // namespace hexloom

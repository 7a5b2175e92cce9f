// SPDX-License-Identifier: MIT
// Fuzzer for the path name helpers against a small model of their
// definition: the extension is what follows the last "." after the last
// separator. Input: one byte picks the separator, the rest is the path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/path_names.h"

namespace {

struct Model {
  std::string extension;
  std::string stem;
};

Model Expected(const std::string& path, char separator) {
  const auto last_separator = path.rfind(separator);
  const std::size_t component = last_separator == std::string::npos ? 0 : last_separator + 1;
  const auto dot = path.rfind('.');
  if (dot == std::string::npos || dot < component) return {path, path};
  return {path.substr(dot + 1), path.substr(0, dot)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const char separator = (data[0] & 1) != 0 ? '\\' : '/';
  const std::string path(reinterpret_cast<const char*>(data + 1), size - 1);
  const Model model = Expected(path, separator);
  if (hexloom::GetExtension(path, separator) != model.extension) std::abort();
  if (hexloom::RemoveExtension(path, separator) != model.stem) std::abort();
  const std::string marked = hexloom::AddPathMark(path, separator);
  const bool ends = !path.empty() && path.back() == separator;
  if (marked != (ends ? path : path + separator)) std::abort();
  return 0;
}

// SPDX-License-Identifier: MIT
#include "conversion/window_port.h"

#include "core/shown_names.h"

namespace hexloom {

std::string ProgressText(const Progress& progress) {
  std::string text;
  // With files at 0 or 1 only the counts are shown; file 2 of 5 at 10 of 40 bytes gives "2/5 ",
  // the name, then "10 / 40".
  if (progress.files > 1) {
    text = std::to_string(progress.file) + "/" + std::to_string(progress.files) + " " +
           ShownName(progress.name) + " ";
  }
  return text + std::to_string(progress.done) + " / " + std::to_string(progress.total);
}

std::vector<std::string> WindowPort::SelectedFileNames() {
  std::string name = SelectedFileName();
  // No selection must give an empty list, not one holding an empty name.
  if (name.empty()) return {};
  return {std::move(name)};
}

}  // namespace hexloom

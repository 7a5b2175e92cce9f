// SPDX-License-Identifier: MIT
#include "ui/folder_reads.h"

#include <memory>
#include <mutex>
#include <utility>

namespace hexloom {
namespace {

using Hook = std::function<void(const std::string&)>;

struct HookSlot {
  std::mutex mutex;
  // Shared, so that a read keeps the hook it started with while a test
  // changes it.
  std::shared_ptr<const Hook> hook;
};

HookSlot& Slot() {
  static auto* slot = new HookSlot;  // never destroyed: a stalled read may outlive main
  return *slot;
}

}  // namespace

void RunReadHook(const std::string& path) {
  std::shared_ptr<const Hook> current;
  {
    const std::lock_guard<std::mutex> lock(Slot().mutex);
    current = Slot().hook;
  }
  if (current != nullptr) (*current)(path);
}

DirectoryListing ReadFolder(const std::string& folder) {
  RunReadHook(folder);
  return ListDirectory(folder);
}

void SetFolderReadHook(std::function<void(const std::string&)> new_hook) {
  const std::lock_guard<std::mutex> lock(Slot().mutex);
  Slot().hook = new_hook ? std::make_shared<const Hook>(std::move(new_hook)) : nullptr;
}

}  // namespace hexloom

// SPDX-License-Identifier: MIT
// Memory budget: how much more memory this process may take before the
// kernel refuses it or kills the process for it, so that a conversion too
// large for it ends in the error report before anything is read.
#ifndef HEXLOOM_FILES_MEMORY_BUDGET_H_
#define HEXLOOM_FILES_MEMORY_BUDGET_H_

#include <cstdint>
#include <optional>
#include <string>

namespace hexloom {

// The least of: the machine's MemAvailable, and for each memory cgroup the
// process is in, and each of its ancestors, its limit less its usage (v2:
// memory.max less memory.current; v1: memory.limit_in_bytes less
// memory.usage_in_bytes), counting the file cache it could drop
// (inactive_file) as free. None when nothing says.
std::optional<std::uint64_t> AvailableMemory();

// The same, read below `root` instead of "/" (for tests: a copy of /proc and
// /sys with made-up figures).
std::optional<std::uint64_t> AvailableMemory(const std::string& root);

// Throws std::system_error (ENOMEM) when `bytes` are more than
// AvailableMemory() says the process may have. A reading of the last second
// stands for needs of at most a quarter of it.
void ExpectMemory(std::uint64_t bytes);

}  // namespace hexloom

#endif  // HEXLOOM_FILES_MEMORY_BUDGET_H_

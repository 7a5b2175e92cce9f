// SPDX-License-Identifier: MIT
#include "files/path_only.h"

#include <fcntl.h>

#include <cerrno>
#include <string>

#include "files/error_report.h"

namespace hexloom {

// Reads a descriptor's open flags to spot O_PATH, and builds the link through which its file can
// be reopened.
bool IsPathOnly(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) ThrowErrno(errno);
  return (flags & O_PATH) != 0;
}

std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace hexloom

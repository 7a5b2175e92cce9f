// SPDX-License-Identifier: MIT
#include "files/descriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "files/error_report.h"
#include "files/system_calls.h"

namespace hexloom {

void Descriptor::Reset(int fd) {
  if (fd_ >= 0) sys::Release(fd_);
  fd_ = fd;
}

void Descriptor::Close() {
  const int fd = std::exchange(fd_, -1);
  if (fd < 0) return;
  // After EINTR the descriptor is gone on Linux; nothing was lost.
  if (sys::Close(fd) != 0 && errno != EINTR) ThrowErrno(errno);
}

Descriptor Descriptor::Duplicate() const {
  const int copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) ThrowErrno(errno);
  return Descriptor(copy);
}

}  // namespace hexloom

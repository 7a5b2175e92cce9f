// SPDX-License-Identifier: MIT
// Not supported: how a file system says that it cannot store ACLs or
// extended attributes at all, as against a failure of this one call.
#ifndef HEXLOOM_FILES_NOT_SUPPORTED_H_
#define HEXLOOM_FILES_NOT_SUPPORTED_H_

#include <cerrno>

namespace hexloom {

// ENOTSUP and EOPNOTSUPP are one value on Linux; FUSE may say ENOSYS.
inline bool NotSupported(int error) {
  return error == EOPNOTSUPP || error == ENOTSUP || error == ENOSYS;
}

}  // namespace hexloom

#endif  // HEXLOOM_FILES_NOT_SUPPORTED_H_

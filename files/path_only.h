// SPDX-License-Identifier: MIT
// Path-only descriptors: a file opened with O_PATH, which the f* attribute
// calls do not take, is reached through its /proc link instead.
#ifndef HEXLOOM_FILES_PATH_ONLY_H_
#define HEXLOOM_FILES_PATH_ONLY_H_

#include <string>

namespace hexloom {

// Whether `fd` was opened with O_PATH; raises std::system_error with errno.
bool IsPathOnly(int fd);

// The /proc link of this process's `fd`.
std::string ProcPath(int fd);

}  // namespace hexloom

#endif  // HEXLOOM_FILES_PATH_ONLY_H_

// SPDX-License-Identifier: MIT
// User attributes: a file's user.* extended attributes carried over to
// another. The others are the system's (ACLs, security labels,
// capabilities) and are never carried over.
#ifndef HEXLOOM_FILES_USER_ATTRIBUTES_H_
#define HEXLOOM_FILES_USER_ATTRIBUTES_H_

namespace hexloom {

// Copies the user.* attributes of `from` (open, O_PATH allowed) to `to`.
// An attribute the user may not read (EACCES) is an error, since the copy
// would lose it; a file system without them, on either side, is not.
// Raises std::system_error with errno.
void CopyUserAttributes(int from, int to);

}  // namespace hexloom

#endif  // HEXLOOM_FILES_USER_ATTRIBUTES_H_

// SPDX-License-Identifier: MIT
#include "files/user_attributes.h"

#include <sys/types.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "files/error_report.h"
#include "files/not_supported.h"
#include "files/path_only.h"

namespace hexloom {
namespace {

// The names of a file's extended attributes, each ended by a NUL; empty
// where the file system has none.
std::string AttributeNames(int fd, bool path_only) {
  // The kernel refuses flistxattr on an O_PATH descriptor with EBADF, so such a file is asked
  // about through the path that ProcPath gives for it.
  const std::string path = ProcPath(fd);
  for (;;) {
    // A call with size 0 only reports how many bytes are needed; the second call fetches them. The
    // list can change between the two, hence the loop.
    const ssize_t size =
        path_only ? ::listxattr(path.c_str(), nullptr, 0) : ::flistxattr(fd, nullptr, 0);
    if (size < 0 && NotSupported(errno)) return {};
    if (size < 0) ThrowErrno(errno);
    std::string names(static_cast<std::size_t>(size), '\0');
    const ssize_t got = path_only ? ::listxattr(path.c_str(), names.data(), names.size())
                                  : ::flistxattr(fd, names.data(), names.size());
    if (got >= 0) {
      // The list may have shrunk since it was measured. Left at the old size, the string would end
      // in spare NULs that the caller would walk as empty names.
      names.resize(static_cast<std::size_t>(got));
      return names;
    }
    if (errno != ERANGE) ThrowErrno(errno);  // ERANGE: one was added meanwhile
  }
}

// One attribute's value; nothing when it went away meanwhile.
std::optional<std::string> AttributeValue(int fd, bool path_only, const char* name) {
  const std::string path = ProcPath(fd);
  for (;;) {
    const ssize_t size =
        path_only ? ::getxattr(path.c_str(), name, nullptr, 0) : ::fgetxattr(fd, name, nullptr, 0);
    if (size < 0 && errno == ENODATA) return std::nullopt;
    if (size < 0) ThrowErrno(errno);
    std::string value(static_cast<std::size_t>(size), '\0');
    const ssize_t got = path_only ? ::getxattr(path.c_str(), name, value.data(), value.size())
                                  : ::fgetxattr(fd, name, value.data(), value.size());
    if (got >= 0) {
      // The length comes from the call and not from a terminator, since a value may hold any
      // bytes, NULs included.
      value.resize(static_cast<std::size_t>(got));
      return value;
    }
    if (errno == ENODATA) return std::nullopt;
    if (errno != ERANGE) ThrowErrno(errno);
  }
}

}  // namespace

void CopyUserAttributes(int from, int to) {
  const bool path_only = IsPathOnly(from);
  const std::string names = AttributeNames(from, path_only);
  // Steps from name to name. For "user.a" and "user.bc", each with its NUL, `at` goes 0, 7, 15,
  // and 15 is the size. The NUL after the last name matters: without it find would return npos,
  // and adding 1 would wrap to 0 and start over.
  for (std::size_t at = 0; at < names.size(); at = names.find('\0', at) + 1) {
    const char* name = &names[at];
    if (std::string_view(name).rfind("user.", 0) != 0) continue;
    const auto value = AttributeValue(from, path_only, name);
    if (!value) continue;
    // Flags 0 creates the attribute or replaces one of the same name. Attributes set before a
    // failure stay on `to`.
    if (::fsetxattr(to, name, value->data(), value->size(), 0) != 0) {
      if (NotSupported(errno)) return;  // the text's file system has no user.* attributes
      ThrowErrno(errno);
    }
  }
}

}  // namespace hexloom

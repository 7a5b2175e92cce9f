// SPDX-License-Identifier: MIT
#include "files/source_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <optional>
#include <system_error>
#include <utility>

#include "files/error_report.h"
#include "files/io_sizes.h"
#include "files/path_resolution.h"
#include "files/system_calls.h"

namespace hexloom {
namespace {

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

namespace {

// A resolution; nothing where the file is gone or a link leads to nothing.
template <typename Resolve>
std::optional<ResolvedPath> Found(Resolve resolve) {
  try {
    return resolve();
  } catch (const std::system_error& error) {
    if (error.code() == std::errc::no_such_file_or_directory) return std::nullopt;
    throw;
  }
}

}  // namespace

std::unique_ptr<SourceFile> SourceFile::Open(const std::string& path) {
  std::optional<ResolvedPath> at = Found([&] { return ResolvePath(path); });
  if (!at) return nullptr;
  return OpenResolved(std::move(*at));
}

std::unique_ptr<SourceFile> SourceFile::Open(const ResolvedPath& folder, const std::string& name) {
  std::optional<ResolvedPath> at = Found([&] { return ResolveIn(folder, name); });
  if (!at) return nullptr;
  return OpenResolved(std::move(*at));
}

std::unique_ptr<SourceFile> SourceFile::OpenResolved(ResolvedPath at) {
  if (!at.exists || !S_ISREG(at.info.st_mode)) return nullptr;
  // O_NONBLOCK: if the entry was swapped for a FIFO since it was looked at,
  // the open must not wait for a writer; O_NOFOLLOW: nor follow a link.
  Descriptor file(sys::Open(at.directory.get(), at.name.c_str(),
                            O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
  if (!file.valid()) {
    if (errno == ENOENT) return nullptr;
    ThrowErrno(errno);
  }
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) ThrowErrno(errno);
  if (!S_ISREG(info.st_mode)) return nullptr;
  ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  return std::make_unique<SourceFile>(std::move(file), info, std::move(at.directory));
}

SourceFile::SourceFile(Descriptor file, const struct stat& info, Descriptor directory)
    : file_(std::move(file)), directory_(std::move(directory)), opened_(info) {}

std::int64_t SourceFile::Length() const { return opened_.st_size; }

// A lease is broken with a signal to its holder, SIGIO unless told
// otherwise, which would end the program: one ignored by default instead.
// The break is seen by asking, between pieces.
constexpr int kLeaseSignal = SIGURG;

void SourceFile::ExpectNoWriter() {
  if (!reading_) {
    reading_ = true;
    ::fcntl(file_.get(), F_SETSIG, kLeaseSignal);
    if (sys::Lease(file_.get(), F_RDLCK) == 0) {
      leased_ = true;
      return;
    }
    // Open for writing or mapped for writing right now, by anyone.
    if (errno == EAGAIN) throw SourceChangedError();
    // Another user's file, or a file system without leases.
    if (errno == EACCES || errno == EINVAL || errno == ENOSYS) return;
    ThrowErrno(errno);
  }
  if (!leased_ || ::fcntl(file_.get(), F_GETLEASE) == F_RDLCK) return;
  // Broken: someone opened it for writing, and waits for us.
  sys::Lease(file_.get(), F_UNLCK);
  leased_ = false;
  throw SourceChangedError();
}

void SourceFile::Read(std::span<std::uint8_t> bytes) {
  ExpectNoWriter();
  while (!bytes.empty()) {
    const std::size_t chunk = bytes.size() < kMaxReadCall ? bytes.size() : kMaxReadCall;
    const ssize_t got = sys::Read(file_.get(), bytes.data(), chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno);
    }
    if (got == 0) throw SourceChangedError();  // shorter than when it was opened
    bytes = bytes.subspan(static_cast<std::size_t>(got));
  }
}

void SourceFile::ExpectUnchanged() {
  ExpectNoWriter();
  if (leased_) {
    sys::Lease(file_.get(), F_UNLCK);
    leased_ = false;
  }
  std::uint8_t more = 0;
  ssize_t got = 0;
  do {
    got = sys::Read(file_.get(), &more, 1);
  } while (got < 0 && errno == EINTR);
  if (got < 0) ThrowErrno(errno);
  struct stat now {};
  if (::fstat(file_.get(), &now) != 0) ThrowErrno(errno);
  // A new change time with the same number of names is a change of the
  // file itself (perhaps with its modification time set back); a name
  // taken away, as an editor's save over it does, changes only that.
  const bool relinked = now.st_nlink != opened_.st_nlink;
  if (got != 0 || now.st_size != opened_.st_size || !SameTime(now.st_mtim, opened_.st_mtim) ||
      (!relinked && !SameTime(now.st_ctim, opened_.st_ctim))) {
    throw SourceChangedError();
  }
}

}  // namespace hexloom

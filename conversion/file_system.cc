#include "conversion/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "conversion/error_report.h"
#include "conversion/io_sizes.h"
#include "conversion/listed_files.h"
#include "core/checked_math.h"
#include "core/path_names.h"

namespace hexloom {
namespace {

// Linux reads at most about 2 GiB per call; stay well inside that.
constexpr std::size_t kMaxRead = std::size_t{1} << 30;
// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closes now and reports what close says: some file systems report write
  // errors only here.
  void Close() {
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0 && errno != EINTR) ThrowErrno(errno);
  }

 private:
  int fd_ = -1;
};

void Stat(int fd, struct stat& info) {
  if (::fstat(fd, &info) != 0) ThrowErrno(errno);
}

// Hands the whole pages in [begin, end) back to the system.
void GiveBackPages(const std::uint8_t* begin, const std::uint8_t* end) {
  static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t misalign = reinterpret_cast<std::uintptr_t>(begin) % page;
  const std::size_t skip = misalign == 0 ? 0 : page - misalign;
  const auto size = static_cast<std::size_t>(end - begin);
  if (size <= skip) return;
  const std::size_t length = (size - skip) / page * page;
  if (length == 0) return;
  // A hint; the bytes are not read again either way.
  ::madvise(const_cast<std::uint8_t*>(begin + skip), length, MADV_DONTNEED);
}

// Sends the given range of the file on its way to disk without waiting, so
// that the disk works while the rest is still being written and the final
// flush has little left to do.
void StartWriteBack(int fd, std::size_t offset, std::size_t length) {
  // A hint: where it is not supported, the flush simply happens later.
  ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length),
                    SYNC_FILE_RANGE_WRITE);
}

// Writes all of `bytes` at the file's current end, `offset`.
void WriteAll(int fd, std::size_t offset, std::span<const std::uint8_t> bytes, WrittenBytes after) {
  const std::uint8_t* given_back = bytes.data();
  while (!bytes.empty()) {
    const std::size_t chunk = bytes.size() < kWriteStep ? bytes.size() : kWriteStep;
    const ssize_t written = ::write(fd, bytes.data(), chunk);
    if (written < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno);
    }
    if (written == 0) ThrowErrno(EIO);
    bytes = bytes.subspan(static_cast<std::size_t>(written));
    if (after == WrittenBytes::kGiveBack) {
      GiveBackPages(given_back, bytes.data());
      given_back = bytes.data();
    }
    StartWriteBack(fd, offset, static_cast<std::size_t>(written));
    offset += static_cast<std::size_t>(written);
  }
}

// Hidden files of ours: the prefix, the writing process's ID, a dash, ...
constexpr char kTemporaryPrefix[] = ".hexloom-";
constexpr char kTemporarySuffix[] = ".tmp";

// A hidden name unique enough to be created with O_EXCL at the first try.
std::string TemporaryName(int attempt) {
  static std::atomic<unsigned> counter{0};
  const auto ticks =
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  return kTemporaryPrefix + std::to_string(::getpid()) + "-" +
         std::to_string(ticks % 1000000007ULL) + "-" + std::to_string(counter++) + "-" +
         std::to_string(attempt) + kTemporarySuffix;
}

// Removes what a killed conversion left in `directory`: a hidden file of
// ours whose process is gone. An unnamed file has a name only for the
// moment between its link and its rename (and a named one while it is
// written), so a kill there is the only way one stays behind. Only the
// user's own ordinary files are touched; at worst, one of a process this
// one cannot see (another PID namespace) loses its hidden file and that
// conversion ends in its error report, its old dump intact.
void RemoveStrayTemporaries(int directory) {
  const int listing = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;  // a directory we may not read keeps them
  DIR* entries = ::fdopendir(listing);
  if (entries == nullptr) {
    ::close(listing);
    return;
  }
  const std::string prefix = kTemporaryPrefix;
  const std::string suffix = kTemporarySuffix;
  while (const dirent* entry = ::readdir(entries)) {
    const std::string name = entry->d_name;
    if (name.size() <= prefix.size() + suffix.size() ||
        name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    char* end = nullptr;
    const long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
    if (pid <= 0 || *end != '-' || pid == ::getpid()) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // alive, or unknown
    struct stat info {};
    if (::fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
      continue;
    }
    ::unlinkat(directory, name.c_str(), 0);
  }
  ::closedir(entries);
}

// Opens a directory for use as the base of *at calls and, where it may be
// read, for fsync; a directory we may search but not read still serves.
Descriptor OpenDirectory(int base, const std::string& path) {
  int fd = ::openat(base, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == EACCES)
    fd = ::openat(base, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) ThrowErrno(errno);
  return Descriptor(fd);
}

// An unnamed file can be given a name by descriptor with a capability that
// root has, or through /proc without one.
bool CanLinkUnnamed() { return ::geteuid() == 0 || ::access("/proc/self/fd", X_OK) == 0; }

bool IsSyncable(int directory) { return (::fcntl(directory, F_GETFL) & O_PATH) == 0; }

std::int64_t ModifiedNs(const struct stat& info) {
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

FileStatus StatusOf(const struct stat& info) {
  return {.device = info.st_dev,
          .inode = info.st_ino,
          .size = info.st_size,
          .modified_ns = ModifiedNs(info),
          .mode = info.st_mode};
}

// What statx tells of an entry beyond fstat: its mount, and its append-only
// and immutable attributes. All zero where the kernel cannot tell.
struct statx StatxOf(int directory, const char* name, int flags) {
  struct statx info {};
  if (::statx(directory, name, flags | AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &info) != 0) info = {};
  return info;
}

// The attributes that forbid removing or replacing an entry (chattr +a, +i).
bool IsAppendOnlyOrImmutable(const struct statx& info) {
  const std::uint64_t forbidding = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
  return (info.stx_attributes & info.stx_attributes_mask & forbidding) != 0;
}

class RealSourceFile : public SourceFile {
 public:
  RealSourceFile(Descriptor file, const struct stat& info)
      : file_(std::move(file)), status_(StatusOf(info)) {}

  std::int32_t Length() override {
    struct stat info {};
    Stat(file_.get(), info);
    if (info.st_size > INT32_MAX) ThrowOverflow();
    return static_cast<std::int32_t>(info.st_size);
  }

  void Read(std::span<std::uint8_t> bytes) override {
    while (!bytes.empty()) {
      const std::size_t chunk = bytes.size() < kMaxRead ? bytes.size() : kMaxRead;
      const ssize_t got = ::read(file_.get(), bytes.data(), chunk);
      if (got < 0) {
        if (errno == EINTR) continue;
        ThrowErrno(errno);
      }
      if (got == 0) ThrowErrno(ENODATA);  // the file shrank since its length was taken
      bytes = bytes.subspan(static_cast<std::size_t>(got));
    }
  }

  const FileStatus& Status() const override { return status_; }

 private:
  Descriptor file_;
  FileStatus status_;
};

// The real Replacement: an unnamed file in the destination's directory, or
// a hidden named one where the file system cannot make unnamed files.
class TemporaryFile : public Replacement {
 public:
  TemporaryFile(Descriptor directory, std::string name, bool replacing, const struct stat& old,
                bool unnamed, mode_t new_mode)
      : directory_(std::move(directory)),
        name_(std::move(name)),
        replacing_(replacing),
        old_(old),
        new_mode_(new_mode) {
    int fd = -1;
    unnamed = unnamed && CanLinkUnnamed();
    if (unnamed) fd = ::openat(directory_.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, new_mode_);
    if (fd < 0) {
      if (unnamed && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) ThrowErrno(errno);
      fd = CreateNamed();
    }
    file_.Reset(fd);
    if (replacing_) {
      try {
        KeepOwnerAndMode();
      } catch (...) {
        Discard();
        throw;
      }
    }
  }
  ~TemporaryFile() override { Discard(); }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  void Append(std::span<const std::uint8_t> bytes, WrittenBytes written) override {
    WriteAll(file_.get(), size_, bytes, written);
    size_ += bytes.size();
  }

  void Commit() override {
    // On disk before it takes the name: a power cut after the rename must
    // not find an empty or partial file there.
    if (::fdatasync(file_.get()) != 0) ThrowErrno(errno);
    if (temporary_.empty() && !replacing_) {
      // A new file gets its name in one step; whatever took the name since
      // it was checked is not replaced unasked.
      if (!LinkUnnamed(name_)) ThrowErrno(errno);
    } else {
      if (temporary_.empty()) LinkUnnamedHidden();
      RenameOverName();
      temporary_.clear();
    }
    // The new name itself must survive a power cut. A directory we may not
    // read cannot be flushed by itself; its whole file system can.
    const int synced =
        IsSyncable(directory_.get()) ? ::fsync(directory_.get()) : ::syncfs(file_.get());
    if (synced != 0) ThrowErrno(errno);
    file_.Close();
  }

 private:
  void Discard() {
    if (!temporary_.empty()) ::unlinkat(directory_.get(), temporary_.c_str(), 0);
    temporary_.clear();
  }

  int CreateNamed() {
    for (int attempt = 0;; ++attempt) {
      temporary_ = TemporaryName(attempt);
      const int fd = ::openat(directory_.get(), temporary_.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, new_mode_);
      if (fd >= 0) return fd;
      const int error = errno;
      temporary_.clear();
      if (error != EEXIST || attempt >= 100) ThrowErrno(error);
    }
  }

  // Gives the unnamed file the name `name` in the directory; false, with
  // errno set, when it cannot.
  bool LinkUnnamed(const std::string& name) {
    // Linking by descriptor needs a capability; through /proc it does not.
    if (::linkat(file_.get(), "", directory_.get(), name.c_str(), AT_EMPTY_PATH) == 0) return true;
    const std::string self = "/proc/self/fd/" + std::to_string(file_.get());
    return ::linkat(AT_FDCWD, self.c_str(), directory_.get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0;
  }

  // Gives the unnamed file a fresh hidden name, to be renamed at once.
  void LinkUnnamedHidden() {
    for (int attempt = 0;; ++attempt) {
      std::string name = TemporaryName(attempt);
      if (LinkUnnamed(name)) {
        temporary_ = std::move(name);
        return;
      }
      if (errno != EEXIST || attempt >= 100) ThrowErrno(errno);
    }
  }

  // Renames the hidden file over the name. What it replaces must still be
  // an ordinary file, not something put in its place since the check; a new
  // file replaces nothing at all.
  void RenameOverName() const {
    const int directory = directory_.get();
    if (!replacing_) {
      if (::renameat2(directory, temporary_.c_str(), directory, name_.c_str(), RENAME_NOREPLACE) ==
          0) {
        return;
      }
      if (errno != EINVAL && errno != ENOSYS) ThrowErrno(errno);
    }
    struct stat now {};
    if (::fstatat(directory, name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT || replacing_) ThrowErrno(errno);
    } else if (!replacing_ || !S_ISREG(now.st_mode)) {
      ThrowErrno(EEXIST);
    }
    if (::renameat(directory, temporary_.c_str(), directory, name_.c_str()) != 0) {
      ThrowErrno(errno);
    }
  }

  void KeepOwnerAndMode() {
    const int fd = file_.get();
    // Root keeps both; a user may keep the group when a member of it. The
    // owner is set first, since setting it clears set-id bits.
    if (::fchown(fd, old_.st_uid, old_.st_gid) != 0)
      ::fchown(fd, static_cast<uid_t>(-1), old_.st_gid);
    if (::fchmod(fd, old_.st_mode & 07777) != 0) ThrowErrno(errno);
  }

  Descriptor directory_;
  std::string name_;
  bool replacing_;
  struct stat old_;
  mode_t new_mode_;
  Descriptor file_;
  std::string temporary_;  // the hidden name, while there is one
  std::size_t size_ = 0;
};

class RealDestination : public Destination {
 public:
  RealDestination(Descriptor directory, std::string name, bool exists, const struct stat& info,
                  bool unnamed)
      : directory_(std::move(directory)),
        name_(std::move(name)),
        exists_(exists),
        info_(info),
        unnamed_(unnamed) {}

  bool IsSameFile(const FileStatus& source) const override {
    if (!exists_ || info_.st_ino != source.inode) return false;
    if (info_.st_dev == source.device) return true;
    // Another mount of the same files (a FUSE or overlay view) shows the
    // same inode under another device; the same size and modification time
    // to the nanosecond leave no doubt.
    return info_.st_size == source.size && ModifiedNs(info_) == source.modified_ns;
  }

  void DropCache() override {
    if (!exists_) return;
    Descriptor file(::openat(directory_.get(), name_.c_str(),
                             O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    struct stat info {};
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || info.st_ino != info_.st_ino) return;
    // Pages not yet on disk stay; only clean ones are dropped.
    ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_DONTNEED);
  }

  std::unique_ptr<Replacement> BeginReplacement(std::uint32_t source_mode) override {
    Descriptor directory(::fcntl(directory_.get(), F_DUPFD_CLOEXEC, 0));
    if (directory.get() < 0) ThrowErrno(errno);
    // The owner may always read and write the dump; others only where they
    // may read the source, so that a private file's dump stays private.
    mode_t mode = S_IRUSR | S_IWUSR;
    if ((source_mode & S_IRGRP) != 0) mode |= S_IRGRP | S_IWGRP;
    if ((source_mode & S_IROTH) != 0) mode |= S_IROTH | S_IWOTH;
    return std::make_unique<TemporaryFile>(std::move(directory), name_, exists_, info_, unnamed_,
                                           mode);
  }

 private:
  Descriptor directory_;
  std::string name_;
  bool exists_;
  struct stat info_;
  bool unnamed_;
};

// The kernel's rule for following a link in a sticky world-writable
// directory (fs.protected_symlinks), applied whatever the machine's setting:
// only the link's owner, or a link owned by the directory's owner.
void ExpectFollowable(const struct stat& directory, const struct stat& link) {
  if (link.st_uid == ::geteuid()) return;
  if ((directory.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return;
  if (directory.st_uid == link.st_uid) return;
  ThrowErrno(EACCES);
}

// True when a file is mounted over its name, from the file's and its
// directory's stat and statx.
bool IsMountedOver(const struct statx& file_x, const struct statx& directory_x,
                   const struct stat& file, const struct stat& directory) {
  // The mount each belongs to, where the kernel says: the device does not
  // tell a bind mount from the same file system, and differs without any
  // mount on an overlay of several file systems.
  if ((file_x.stx_mask & directory_x.stx_mask & STATX_MNT_ID) != 0) {
    return file_x.stx_mnt_id != directory_x.stx_mnt_id;
  }
  return file.st_dev != directory.st_dev;
}

// What replacing `name` in `directory` needs, checked now rather than after
// the work: creating there, and for an existing file, writing it and
// renaming over it.
void ExpectReplaceable(int directory, const struct stat& directory_info, const std::string& name,
                       bool exists, const struct stat& file) {
  if (::faccessat(directory, ".", W_OK | X_OK, AT_EACCESS) != 0) ThrowErrno(errno);
  if (!exists) return;
  // A file the user may not write stays as it is, as an open for writing
  // would have refused it.
  if (::faccessat(directory, name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) {
    ThrowErrno(errno);
  }
  // In a sticky directory only the file's or the directory's owner may
  // rename over it.
  const uid_t user = ::geteuid();
  if ((directory_info.st_mode & S_ISVTX) != 0 && user != 0 && user != file.st_uid &&
      user != directory_info.st_uid) {
    ThrowErrno(EPERM);
  }
  const struct statx file_x = StatxOf(directory, name.c_str(), 0);
  const struct statx directory_x = StatxOf(directory, "", AT_EMPTY_PATH);
  // Neither an append-only or immutable file nor one in such a directory
  // can be renamed over.
  if (IsAppendOnlyOrImmutable(file_x) || IsAppendOnlyOrImmutable(directory_x)) ThrowErrno(EPERM);
  // A file mounted over its name cannot be renamed over.
  if (IsMountedOver(file_x, directory_x, file, directory_info)) ThrowErrno(EBUSY);
}

// Where a path leads: the directory and name of the entry it names, its
// links followed one at a time under the kernel's rule for links in sticky
// world-writable directories. The directories a link's target names on its
// way are walked by the kernel, as an open would.
struct Resolved {
  Descriptor directory;
  struct stat directory_info {};
  std::string name;
  bool exists = false;  // an entry that is not a link is there
  struct stat info {};  // that entry's
};

Resolved Resolve(const std::string& path) {
  Resolved at;
  at.directory = OpenDirectory(AT_FDCWD, DirectoryName(path));
  at.name = BaseName(path);
  if (at.name.empty()) ThrowErrno(EISDIR);
  if (at.name.size() > NAME_MAX) ThrowErrno(ENAMETOOLONG);
  Stat(at.directory.get(), at.directory_info);
  for (int links = 0;; ++links) {
    if (::fstatat(at.directory.get(), at.name.c_str(), &at.info, AT_SYMLINK_NOFOLLOW) != 0) {
      // A link to nothing is not followed to create its target.
      if (errno != ENOENT || links > 0) ThrowErrno(errno);
      return at;
    }
    if (!S_ISLNK(at.info.st_mode)) {
      at.exists = true;
      return at;
    }
    if (links == kMaxLinks) ThrowErrno(ELOOP);
    ExpectFollowable(at.directory_info, at.info);

    std::string target(PATH_MAX, '\0');
    const ssize_t length =
        ::readlinkat(at.directory.get(), at.name.c_str(), target.data(), target.size());
    if (length < 0) ThrowErrno(errno);
    if (static_cast<std::size_t>(length) >= target.size()) ThrowErrno(ENAMETOOLONG);
    target.resize(static_cast<std::size_t>(length));
    at.name = BaseName(target);
    if (at.name.empty() || at.name == "." || at.name == "..") ThrowErrno(EISDIR);
    if (at.name.size() > NAME_MAX) ThrowErrno(ENAMETOOLONG);
    if (target.find(kPathSeparator) != std::string::npos) {
      at.directory = OpenDirectory(at.directory.get(), DirectoryName(target));
      Stat(at.directory.get(), at.directory_info);
    }
  }
}

}  // namespace

bool FileSystem::IsListedFile(const std::string& path) { return hexloom::IsListedFile(path); }

std::unique_ptr<SourceFile> FileSystem::OpenSource(const std::string& path) {
  Resolved at;
  try {
    at = Resolve(path);
  } catch (const std::system_error& error) {
    // Gone, or a link to nothing: no file to convert.
    if (error.code().value() == ENOENT) return nullptr;
    throw;
  }
  if (!at.exists || !S_ISREG(at.info.st_mode)) return nullptr;
  // O_NONBLOCK: if the entry was swapped for a FIFO since it was looked at,
  // the open must not wait for a writer; O_NOFOLLOW: nor for a link.
  Descriptor file(::openat(at.directory.get(), at.name.c_str(),
                           O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
  if (file.get() < 0) {
    if (errno == ENOENT) return nullptr;
    ThrowErrno(errno);
  }
  struct stat info {};
  Stat(file.get(), info);
  if (!S_ISREG(info.st_mode)) return nullptr;
  ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  return std::make_unique<RealSourceFile>(std::move(file), info);
}

std::unique_ptr<Destination> FileSystem::OpenDestination(const std::string& path) {
  Resolved at = Resolve(path);
  if (at.exists) {
    if (S_ISDIR(at.info.st_mode)) ThrowErrno(EISDIR);
    if (!S_ISREG(at.info.st_mode)) ThrowErrno(EEXIST);  // a FIFO, socket or device
  }
  ExpectReplaceable(at.directory.get(), at.directory_info, at.name, at.exists, at.info);
  RemoveStrayTemporaries(at.directory.get());
  return std::make_unique<RealDestination>(std::move(at.directory), std::move(at.name), at.exists,
                                           at.info, unnamed_temporary_);
}

FileSystem& RealFileSystem() {
  static FileSystem file_system;
  return file_system;
}

}  // namespace hexloom

#include "conversion/file_system.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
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

// A hidden name unique enough to be created with O_EXCL at the first try.
std::string TemporaryName(int attempt) {
  static std::atomic<unsigned> counter{0};
  const auto ticks =
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  return ".hexloom-" + std::to_string(::getpid()) + "-" + std::to_string(ticks % 1000000007ULL) +
         "-" + std::to_string(counter++) + "-" + std::to_string(attempt) + ".tmp";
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

class RealSourceFile : public SourceFile {
 public:
  RealSourceFile(Descriptor file, const struct stat& info)
      : file_(std::move(file)), device_(info.st_dev), inode_(info.st_ino) {}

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

  std::uint64_t Device() const override { return device_; }
  std::uint64_t Inode() const override { return inode_; }

 private:
  Descriptor file_;
  std::uint64_t device_;
  std::uint64_t inode_;
};

// The real Replacement: an unnamed file in the destination's directory, or
// a hidden named one where the file system cannot make unnamed files.
class TemporaryFile : public Replacement {
 public:
  TemporaryFile(Descriptor directory, std::string name, bool replacing, const struct stat& old,
                bool unnamed)
      : directory_(std::move(directory)), name_(std::move(name)), replacing_(replacing), old_(old) {
    // 0666 less the umask, as any new file gets.
    int fd = -1;
    unnamed = unnamed && CanLinkUnnamed();
    if (unnamed) fd = ::openat(directory_.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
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
      LinkUnnamed(name_);
    } else {
      if (temporary_.empty()) LinkUnnamed(NamedTemporary());
      ExpectUnchanged();
      if (::renameat(directory_.get(), temporary_.c_str(), directory_.get(), name_.c_str()) != 0) {
        ThrowErrno(errno);
      }
      temporary_.clear();
    }
    // The new name itself must survive a power cut.
    if (IsSyncable(directory_.get()) && ::fsync(directory_.get()) != 0) ThrowErrno(errno);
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
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
      if (fd >= 0) return fd;
      const int error = errno;
      temporary_.clear();
      if (error != EEXIST || attempt >= 100) ThrowErrno(error);
    }
  }

  // A fresh hidden name for the unnamed file, to be renamed at once.
  std::string NamedTemporary() {
    for (int attempt = 0;; ++attempt) {
      std::string name = TemporaryName(attempt);
      if (::faccessat(directory_.get(), name.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) != 0 &&
          errno == ENOENT) {
        return name;
      }
      if (attempt >= 100) ThrowErrno(EEXIST);
    }
  }

  // Gives the unnamed file the name `name` in the directory.
  void LinkUnnamed(const std::string& name) {
    // Linking by descriptor needs a capability; through /proc it does not.
    if (::linkat(file_.get(), "", directory_.get(), name.c_str(), AT_EMPTY_PATH) != 0) {
      const std::string self = "/proc/self/fd/" + std::to_string(file_.get());
      if (::linkat(AT_FDCWD, self.c_str(), directory_.get(), name.c_str(), AT_SYMLINK_FOLLOW) !=
          0) {
        ThrowErrno(errno);
      }
    }
    if (name != name_) temporary_ = name;
  }

  // What the rename will replace must still be the ordinary file that was
  // checked, not something put in its place since.
  void ExpectUnchanged() const {
    struct stat now {};
    if (::fstatat(directory_.get(), name_.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT && !replacing_) return;
      ThrowErrno(errno);
    }
    if (!replacing_ || !S_ISREG(now.st_mode)) ThrowErrno(EEXIST);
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

  bool IsSameFile(const SourceFile& source) const override {
    return exists_ && info_.st_dev == source.Device() && info_.st_ino == source.Inode();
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

  std::unique_ptr<Replacement> BeginReplacement() override {
    Descriptor directory(::fcntl(directory_.get(), F_DUPFD_CLOEXEC, 0));
    if (directory.get() < 0) ThrowErrno(errno);
    return std::make_unique<TemporaryFile>(std::move(directory), name_, exists_, info_, unnamed_);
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

// True when `name` is a mount point, a file mounted over the name.
bool IsMountedOver(int directory, const std::string& name, const struct stat& directory_info,
                   const struct stat& file) {
  if (file.st_dev != directory_info.st_dev) return true;
  // A bind mount from the same file system keeps the device: tell by the
  // mount each belongs to, where the kernel says.
  struct statx file_mount {};
  struct statx directory_mount {};
  if (::statx(directory, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_MNT_ID, &file_mount) != 0 ||
      ::statx(directory, "", AT_EMPTY_PATH, STATX_MNT_ID, &directory_mount) != 0 ||
      (file_mount.stx_mask & directory_mount.stx_mask & STATX_MNT_ID) == 0) {
    return false;
  }
  return file_mount.stx_mnt_id != directory_mount.stx_mnt_id;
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
  // A file mounted over its name cannot be renamed over.
  if (IsMountedOver(directory, name, directory_info, file)) ThrowErrno(EBUSY);
}

}  // namespace

bool FileSystem::IsListedFile(const std::string& path) { return hexloom::IsListedFile(path); }

std::unique_ptr<SourceFile> FileSystem::OpenSource(const std::string& path) {
  // O_NONBLOCK: if the entry was swapped for a FIFO since it was listed, the
  // open must not wait for a writer.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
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
  Descriptor directory = OpenDirectory(AT_FDCWD, DirectoryName(path));
  std::string name = BaseName(path);
  if (name.empty()) ThrowErrno(EISDIR);
  if (name.size() > NAME_MAX) ThrowErrno(ENAMETOOLONG);
  struct stat directory_info {};
  Stat(directory.get(), directory_info);
  struct stat info {};
  for (int links = 0;; ++links) {
    if (::fstatat(directory.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      // A link to nothing is not followed to create its target.
      if (errno != ENOENT || links > 0) ThrowErrno(errno);
      ExpectReplaceable(directory.get(), directory_info, name, false, info);
      return std::make_unique<RealDestination>(std::move(directory), std::move(name), false, info,
                                               unnamed_temporary_);
    }
    if (S_ISREG(info.st_mode)) break;
    if (S_ISDIR(info.st_mode)) ThrowErrno(EISDIR);
    if (!S_ISLNK(info.st_mode)) ThrowErrno(EEXIST);  // a FIFO, socket or device
    if (links == kMaxLinks) ThrowErrno(ELOOP);
    ExpectFollowable(directory_info, info);

    std::string target(PATH_MAX, '\0');
    const ssize_t length =
        ::readlinkat(directory.get(), name.c_str(), target.data(), target.size());
    if (length < 0) ThrowErrno(errno);
    if (static_cast<std::size_t>(length) >= target.size()) ThrowErrno(ENAMETOOLONG);
    target.resize(static_cast<std::size_t>(length));
    // The link's directory part is walked by the kernel, as an open would;
    // its last component is looked at here, link by link.
    name = BaseName(target);
    if (name.empty() || name == "." || name == "..") ThrowErrno(EISDIR);
    if (name.size() > NAME_MAX) ThrowErrno(ENAMETOOLONG);
    if (target.find(kPathSeparator) != std::string::npos) {
      directory = OpenDirectory(directory.get(), DirectoryName(target));
      Stat(directory.get(), directory_info);
    }
  }
  ExpectReplaceable(directory.get(), directory_info, name, true, info);
  return std::make_unique<RealDestination>(std::move(directory), std::move(name), true, info,
                                           unnamed_temporary_);
}

FileSystem& RealFileSystem() {
  static FileSystem file_system;
  return file_system;
}

}  // namespace hexloom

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
#include <cstdlib>
#include <memory>

#include "conversion/error_report.h"
#include "conversion/listed_files.h"
#include "core/checked_math.h"
#include "core/path_names.h"

namespace hexloom {
namespace {

// Linux reads at most about 2 GiB per call; stay well inside that.
constexpr std::size_t kMaxRead = std::size_t{1} << 30;
// Writes go in steps this size: each step is sent to disk as soon as it is
// written, and memory given back after a step serves the next one's cache.
constexpr std::size_t kWriteStep = std::size_t{8} << 20;

class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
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
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0 && errno != EINTR) ThrowErrno(errno);
  }

 private:
  int fd_ = -1;
};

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

// Sends the given range of the file on its way to disk without waiting.
// Renaming a new file over an old one makes the file system flush the new
// one, so the rename would otherwise wait for all of it to be sent; sent
// step by step, the disk works while the rest is still being written.
void StartWriteBack(int fd, std::size_t offset, std::size_t length) {
#ifdef SYNC_FILE_RANGE_WRITE
  // A hint: where it is not supported, the flush simply happens later.
  ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length),
                    SYNC_FILE_RANGE_WRITE);
#else
  (void)fd;
  (void)offset;
  (void)length;
#endif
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

// Where the new content must go: the file itself, or the file a link names.
std::string ResolveTarget(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), std::free);
  return real ? std::string(real.get()) : path;
}

// A hidden name unique enough to be created with O_EXCL at the first try.
std::string TemporaryName(const std::string& directory, int attempt) {
  static std::atomic<unsigned> counter{0};
  const auto ticks =
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  return AddPathMark(directory) + ".hexloom-" + std::to_string(::getpid()) + "-" +
         std::to_string(ticks % 1000000007ULL) + "-" + std::to_string(counter++) + "-" +
         std::to_string(attempt) + ".tmp";
}

// The real Replacement.
class TemporaryFile : public Replacement {
 public:
  explicit TemporaryFile(const std::string& path) : target_(ResolveTarget(path)) {
    struct stat old {};
    const bool replacing = ::stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    // A file the user may not write stays as it is, as an open for writing
    // would have refused it.
    if (replacing && ::access(target_.c_str(), W_OK) != 0) ThrowErrno(errno);

    // 0666 less the umask, as any new file gets.
    const std::string directory = DirectoryName(target_);
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
      temporary_ = TemporaryName(directory, attempt);
      fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0 && (errno != EEXIST || attempt >= 100)) ThrowErrno(errno);
    }
    file_.Reset(fd);
    if (replacing && ::fchmod(fd, old.st_mode & 07777) != 0) {
      const int error = errno;
      ::unlink(temporary_.c_str());
      ThrowErrno(error);
    }
  }
  ~TemporaryFile() override {
    if (!committed_) ::unlink(temporary_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  void Append(std::span<const std::uint8_t> bytes, WrittenBytes written) override {
    WriteAll(file_.get(), size_, bytes, written);
    size_ += bytes.size();
  }

  void Commit() override {
    file_.Close();
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) ThrowErrno(errno);
    committed_ = true;
  }

 private:
  std::string target_;
  std::string temporary_;
  Descriptor file_;
  std::size_t size_ = 0;
  bool committed_ = false;
};

}  // namespace

bool FileSystem::IsListedFile(const std::string& path) { return hexloom::IsListedFile(path); }

std::int32_t FileSystem::FileLength(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) ThrowErrno(errno);
  if (info.st_size > INT32_MAX) ThrowOverflow();
  return static_cast<std::int32_t>(info.st_size);
}

void FileSystem::ReadWhole(const std::string& path, std::span<std::uint8_t> bytes) {
  // O_NONBLOCK: if the entry was swapped for a FIFO since it was checked, the
  // open must not wait for a writer.
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.get() < 0) ThrowErrno(errno);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) ThrowErrno(errno);
  if (!S_ISREG(info.st_mode)) ThrowErrno(ENOENT);
  ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  while (!bytes.empty()) {
    const std::size_t chunk = bytes.size() < kMaxRead ? bytes.size() : kMaxRead;
    const ssize_t got = ::read(file.get(), bytes.data(), chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      ThrowErrno(errno);
    }
    if (got == 0) ThrowErrno(ENODATA);  // the file shrank since its length was taken
    bytes = bytes.subspan(static_cast<std::size_t>(got));
  }
  file.Close();
}

std::unique_ptr<Replacement> FileSystem::BeginReplacement(const std::string& path) {
  return std::make_unique<TemporaryFile>(path);
}

void FileSystem::DropCache(const std::string& path) {
  // Only an ordinary file is opened: opening a device can have effects of
  // its own, and O_NONBLOCK keeps a FIFO from waiting.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return;
  // Pages not yet on disk stay; only clean ones are dropped.
  ::posix_fadvise(file.get(), 0, 0, POSIX_FADV_DONTNEED);
}

FileSystem& RealFileSystem() {
  static FileSystem file_system;
  return file_system;
}

}  // namespace hexloom

// FileSystem: the file operations of a conversion. Each failure raises
// std::system_error with errno and the platform's text. The operations are
// virtual so that tests can make one of them fail; everything else runs on
// real files.
//
// The source is read from one open descriptor, so its type, length and bytes
// always belong to the same file. The destination is resolved once, relative
// to directory descriptors, before anything is read: only an ordinary file
// is ever replaced, a link is followed only where the kernel's rule for links
// in sticky world-writable directories allows it, and a later swap of a path
// cannot redirect the write.
#ifndef HEXLOOM_CONVERSION_FILE_SYSTEM_H_
#define HEXLOOM_CONVERSION_FILE_SYSTEM_H_

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace hexloom {

// What Replacement::Append may do with the caller's bytes as they go to disk.
enum class WrittenBytes {
  kKeep,
  // Give their memory back as the write goes, so that the file cache can
  // reuse it at once; the caller must not read them afterwards.
  kGiveBack,
};

// What the file system says of a file when it is opened.
struct FileStatus {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::uint32_t mode = 0;  // type and permission bits
};

// An open source file.
class SourceFile {
 public:
  virtual ~SourceFile() = default;
  // Its length now; a length past INT32_MAX raises the overflow error.
  virtual std::int32_t Length() = 0;
  // Fills `bytes` with the next bytes of the file. A file now shorter than
  // that is an error (ENODATA).
  virtual void Read(std::span<std::uint8_t> bytes) = 0;
  // As it was when opened; tells whether another name is the same file.
  virtual const FileStatus& Status() const = 0;
};

// New content for the destination, written in steps. It goes to a file
// without a name (or, where the file system cannot make one, a hidden one)
// beside the file it replaces; Commit puts it on disk and then in the file's
// place, so a failure or a kill at any point leaves an existing file exactly
// as it was, and nothing behind. Dropped before Commit, it is discarded.
class Replacement {
 public:
  virtual ~Replacement() = default;
  // Adds `bytes` to the end of the new content.
  virtual void Append(std::span<const std::uint8_t> bytes, WrittenBytes written) = 0;
  // Makes the new content durable, renames it over the file and makes the
  // rename durable too: after Commit returns, a power cut keeps the new text.
  virtual void Commit() = 0;
};

// The file a conversion will write, resolved and checked: its directory may
// be written and renamed in, and what is there is nothing yet or an
// ordinary file the user may replace (through a link where allowed).
class Destination {
 public:
  virtual ~Destination() = default;
  // True when `source` is the very file this would replace, also when it
  // is seen through another mount of the same file system.
  virtual bool IsSameFile(const FileStatus& source) const = 0;
  // Drops the cached content of the file about to be replaced, so that the
  // memory serves the new text instead. Only a hint: it never fails.
  virtual void DropCache() = 0;
  // Starts the new content. A replaced file keeps its permission bits and,
  // where the user may set them, its owner and group. A new file may be
  // read by those who may read `source_mode`'s file, less the umask.
  virtual std::unique_ptr<Replacement> BeginReplacement(std::uint32_t source_mode = 0644) = 0;
};

class FileSystem {
 public:
  // With `unnamed_temporary` false, new content always goes to a hidden
  // named file, as on file systems that cannot make unnamed ones; for tests.
  explicit FileSystem(bool unnamed_temporary = true) : unnamed_temporary_(unnamed_temporary) {}
  virtual ~FileSystem() = default;

  // True when `path` names a file the file list shows (see IsListedFile).
  virtual bool IsListedFile(const std::string& path);

  // Opens `path` for reading without waiting on it, whatever it is; null
  // when it is missing or not an ordinary file. Its links are followed under
  // the same rule as the destination's.
  virtual std::unique_ptr<SourceFile> OpenSource(const std::string& path);

  // Resolves and checks the file `path` names (see Destination). Anything
  // there other than an ordinary file, a link the rule does not let us
  // follow, a name too long, or a directory we may not create and rename in,
  // is an error here, before the work starts.
  virtual std::unique_ptr<Destination> OpenDestination(const std::string& path);

 private:
  bool unnamed_temporary_;
};

// The real file system.
FileSystem& RealFileSystem();

}  // namespace hexloom

#endif  // HEXLOOM_CONVERSION_FILE_SYSTEM_H_

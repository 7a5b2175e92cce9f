// FileSystem: the file operations of a conversion. Each failure raises
// std::system_error with errno and the platform's text. The operations are
// virtual so that tests can make one of them fail; everything else runs on
// real files.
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

// New content for a file, written in steps. It goes to a hidden temporary
// file beside the file, which Commit renames over it, so a failure at any
// point, or a replacement dropped before Commit, leaves an existing file
// exactly as it was and no temporary file behind. A replaced file keeps its
// permission bits; a link keeps pointing at the file it named, whose content
// is replaced.
class Replacement {
 public:
  virtual ~Replacement() = default;
  // Adds `bytes` to the end of the new content.
  virtual void Append(std::span<const std::uint8_t> bytes, WrittenBytes written) = 0;
  // Puts the new content in the file's place.
  virtual void Commit() = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // True when `path` names a file the file list shows (see IsListedFile).
  virtual bool IsListedFile(const std::string& path);

  // Length in bytes; a length past INT32_MAX raises the overflow error.
  virtual std::int32_t FileLength(const std::string& path);

  // Fills `bytes` from the start of the file; a file now shorter than that
  // is an error (ENODATA), and one that is no longer an ordinary file too.
  virtual void ReadWhole(const std::string& path, std::span<std::uint8_t> bytes);

  // Starts replacing the file's content, or creating it (see Replacement).
  // A file the user may not write is refused here, before anything is
  // written.
  virtual std::unique_ptr<Replacement> BeginReplacement(const std::string& path);

  // For a file about to be replaced: drops its cached content now, so that
  // the memory serves the new text instead of lingering until the rename.
  // Only a hint: it never fails, and the file itself does not change.
  virtual void DropCache(const std::string& path);
};

// The real file system.
FileSystem& RealFileSystem();

}  // namespace hexloom

#endif  // HEXLOOM_CONVERSION_FILE_SYSTEM_H_

// SPDX-License-Identifier: MIT
// batch_floor: the least that a batch of durable dumps costs on this
// machine, as a yardstick for a batch of hexloom-convert. It writes COUNT texts
// of BYTES bytes each as hidden files in FOLDER, flushes their file system
// once (syncfs), renames each to "floorK.bin" and flushes the folder: the
// same writes, one flush, the renames. It reads and encodes nothing.
//
//   batch_floor FOLDER COUNT BYTES
//
// Exits 0 when every file took its name, 1 on a failure, 64 on bad
// arguments.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kUsageError = 64;

int Fail(const char* what) {
  std::fprintf(stderr, "batch_floor: %s: %s\n", what, std::strerror(errno));
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: batch_floor FOLDER COUNT BYTES\n");
    return kUsageError;
  }
  const std::string folder = argv[1];
  const long count = std::strtol(argv[2], nullptr, 10);
  const long long bytes = std::strtoll(argv[3], nullptr, 10);
  if (count <= 0 || bytes <= 0) return kUsageError;
  // One line of a 16-per-line dump, repeated.
  const std::string line = "00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF\r\n";
  std::string text;
  while (static_cast<long long>(text.size()) < bytes) text += line;
  text.resize(static_cast<std::size_t>(bytes));

  const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) return Fail("open folder");
  std::vector<int> files;
  for (long k = 0; k < count; ++k) {
    const std::string hidden = ".floor" + std::to_string(k);
    const int file =
        ::openat(directory, hidden.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0) return Fail("create");
    for (std::size_t done = 0; done < text.size();) {
      const ssize_t wrote = ::write(file, text.data() + done, text.size() - done);
      if (wrote <= 0) return Fail("write");
      done += static_cast<std::size_t>(wrote);
    }
    files.push_back(file);
  }
  if (::syncfs(directory) != 0) return Fail("syncfs");
  for (long k = 0; k < count; ++k) {
    if (::close(files[static_cast<std::size_t>(k)]) != 0) return Fail("close");
    const std::string hidden = ".floor" + std::to_string(k);
    const std::string name = "floor" + std::to_string(k) + ".bin";
    if (::renameat(directory, hidden.c_str(), directory, name.c_str()) != 0) return Fail("rename");
  }
  if (::fsync(directory) != 0) return Fail("fsync folder");
  ::close(directory);
  return 0;
}

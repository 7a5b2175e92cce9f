// write_floor: the least that replacing a dump costs on this machine, as a
// yardstick for convert_file. It writes BYTES of dump-like text from one
// small buffer into a hidden file beside DESTINATION and renames it over
// DESTINATION, the same way the conversion writes (old cache dropped first,
// 8 MiB steps, each sent to disk at once), but reads and encodes nothing
// and holds no large buffer.
//
//   write_floor DESTINATION BYTES
//
// Exits 0 when the file was replaced, 1 on a failure, 64 on bad arguments.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "conversion/file_system.h"
#include "core/path_names.h"

namespace {

constexpr int kUsageError = 64;
constexpr std::size_t kStep = std::size_t{8} << 20;

int Fail(const char* what) {
  std::perror(what);
  return 1;
}

int Run(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: write_floor DESTINATION BYTES\n");
    return kUsageError;
  }
  const std::string destination = argv[1];
  char* end = nullptr;
  const unsigned long long total = std::strtoull(argv[2], &end, 10);
  if (*end != '\0' || total == 0) return kUsageError;

  // One line of a 16-per-line dump, repeated.
  const std::string line = "00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF\r\n";
  std::vector<char> text(kStep);
  for (std::size_t k = 0; k < kStep; ++k) text[k] = line[k % line.size()];

  hexloom::RealFileSystem().DropCache(destination);
  const std::string temporary =
      hexloom::AddPathMark(hexloom::DirectoryName(destination)) + ".write-floor.tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return Fail("open");
  for (unsigned long long offset = 0; offset < total;) {
    const std::size_t size = total - offset < kStep ? total - offset : kStep;
    const ssize_t written = ::write(fd, text.data(), size);
    if (written <= 0) return Fail("write");
    ::sync_file_range(fd, static_cast<off_t>(offset), written, SYNC_FILE_RANGE_WRITE);
    offset += static_cast<unsigned long long>(written);
  }
  if (::close(fd) != 0) return Fail("close");
  if (std::rename(temporary.c_str(), destination.c_str()) != 0) return Fail("rename");
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return Run(argc, argv); }

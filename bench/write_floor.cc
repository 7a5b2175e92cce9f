// SPDX-License-Identifier: MIT
// write_floor: the least that replacing a dump costs on this machine, as a
// yardstick for hexloom-convert. It writes BYTES of dump-like text from one
// small buffer over DESTINATION through the conversion's own replacement
// (old cache dropped first, written in the conversion's blocks, each sent
// to disk at once, then flushed, renamed and the rename flushed), but reads
// and encodes nothing and holds no large buffer.
//
//   write_floor DESTINATION BYTES
//
// Exits 0 when the file was replaced, 1 on a failure, 64 on bad arguments.
#include <fcntl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "files/descriptor.h"
#include "files/destination_checks.h"
#include "files/io_sizes.h"
#include "files/replacement.h"

namespace {

constexpr int kUsageError = 64;
constexpr std::size_t kStep = hexloom::kWriteBlock;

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
  std::vector<std::uint8_t> text(kStep);
  for (std::size_t k = 0; k < kStep; ++k) {
    text[k] = static_cast<std::uint8_t>(line[k % line.size()]);
  }

  try {
    const hexloom::ResolvedPath target = hexloom::ResolvePath(destination);
    hexloom::ExpectReplaceable(target);
    hexloom::DropCachedPages(target);
    // Any file everyone may read stands for the source: the dump's access
    // is that of an ordinary new file.
    const hexloom::Descriptor source(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    const hexloom::Descriptor folder(::open("/dev", O_PATH | O_DIRECTORY | O_CLOEXEC));
    const auto replacement = std::make_unique<hexloom::Replacement>(
        target, hexloom::OpenedSource{source.get(), folder.get()});
    for (unsigned long long offset = 0; offset < total; offset += kStep) {
      const std::size_t size = total - offset < kStep ? total - offset : kStep;
      replacement->Append(std::span(text).first(size), hexloom::WrittenBytes::kKeep);
    }
    replacement->Commit([] { return true; });
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "write_floor: %s\n", error.what());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return Run(argc, argv); }

// SPDX-License-Identifier: MIT
// Test data: a fresh temporary directory, removed with everything in it when
// the object goes, small file helpers and seeded random bytes.
#ifndef HEXLOOM_TESTS_SUPPORT_TEST_FILES_H_
#define HEXLOOM_TESTS_SUPPORT_TEST_FILES_H_

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace hexloom::testing {

// Gives tests real files to work on and reads them back. TempDir owns a directory and hands out
// plain path strings, which the free functions take, as in WriteFile(dir / "a", bytes). Such a
// string keeps nothing alive: once the TempDir goes, the path names nothing. Failed setup throws
// and so stops the test, while cleanup ignores its errors.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "hexloom-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so `pattern` holds the real name afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    // A test may have taken rights away from the directory, and without them its entries could not
    // be listed or removed. The error_code overloads keep the destructor from throwing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // Names in the directory (or its `folder`), hidden ones included.
  std::vector<std::string> Names(const std::string& folder = {}) const {
    std::vector<std::string> names;
    for (const auto& entry :
         std::filesystem::directory_iterator(folder.empty() ? path_ : *this / folder)) {
      names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no defined order; sorting lets tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

inline void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<std::uint8_t> RandomBytes(std::size_t count, std::uint32_t seed) {
  std::mt19937 engine(seed);
  std::vector<std::uint8_t> bytes(count);
  // Keeps the low 8 bits of each 32-bit draw. The standard fixes this engine's sequence, so a seed
  // gives the same bytes everywhere.
  for (auto& b : bytes) b = static_cast<std::uint8_t>(engine());
  return bytes;
}

}  // namespace hexloom::testing

#endif  // HEXLOOM_TESTS_SUPPORT_TEST_FILES_H_

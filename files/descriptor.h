// SPDX-License-Identifier: MIT
// Descriptor: an open file descriptor that closes itself. Close() closes it
// early and reports what close says, since some file systems report a
// failed write only there.
#ifndef HEXLOOM_FILES_DESCRIPTOR_H_
#define HEXLOOM_FILES_DESCRIPTOR_H_

#include <utility>

namespace hexloom {

class Descriptor {
 public:
  Descriptor() = default;
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() { Reset(); }
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  // Closes what it holds, quietly, and holds `fd` instead.
  void Reset(int fd = -1);
  // Closes now; throws std::system_error with close's errno when it fails.
  void Close();
  // A second descriptor of the same open file (close-on-exec).
  Descriptor Duplicate() const;

 private:
  int fd_ = -1;
};

}  // namespace hexloom

#endif  // HEXLOOM_FILES_DESCRIPTOR_H_

// SPDX-License-Identifier: MIT
#include "tests/support/loop_mount.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace hexloom::testing {
namespace {

// The shutdown request XFS defined and ext4 took over, and its flag for a
// shutdown that writes nothing more.
constexpr unsigned long kGoingDown = _IOR('X', 125, std::uint32_t);
// Passed by address in CutPower, because the request takes a pointer to a 32-bit value.
constexpr std::uint32_t kNoLogFlush = 2;

// True only when the shell reports exit status 0. The command goes through the shell as text,
// which is why callers put single quotes around paths.
bool Run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// What `command` printed, its last newline taken off; empty on failure.
std::string Output(const std::string& command) {
  FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return {};
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  // The exit status is known only here, so text already read is dropped when the command failed.
  if (::pclose(pipe) != 0) return {};
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace

std::unique_ptr<LoopMount> LoopMount::Make(const std::string& type, std::string& why) {
  if (::geteuid() != 0) {
    why = "needs root for loop devices and mounts";
    return nullptr;
  }
  if (!Run("command -v losetup") || !Run("command -v mkfs." + type)) {
    why = "losetup or mkfs." + type + " is not installed";
    return nullptr;
  }
  // From here on every early return destroys `disk`, and its destructor undoes the steps taken so
  // far. A non-empty `device_` or `mounted_` marks what there is to undo.
  std::unique_ptr<LoopMount> disk(new LoopMount());
  const std::string image = disk->work_ / "disk.img";
  // XFS takes nothing smaller; the image is sparse.
  if (!Run("truncate -s 320M '" + image + "'")) {
    why = "no room for a disk image";
    return nullptr;
  }
  disk->device_ = Output("losetup -f --show '" + image + "'");
  if (disk->device_.empty()) {
    why = "no loop device could be set up";
    return nullptr;
  }
  // The two tools spell the option to overwrite without asking differently: -f for mkfs.xfs, -F
  // for mkfs.ext4.
  const std::string force = type == "xfs" ? " -f" : " -F";
  disk->mounted_ = disk->work_ / "mnt";
  if (!Run("mkfs." + type + " -q" + force + " " + disk->device_) ||
      !Run("mkdir '" + disk->mounted_ + "'") ||
      !Run("mount " + disk->device_ + " '" + disk->mounted_ + "'")) {
    why = type + " cannot be made or mounted here";
    // Nothing is mounted after a failure in this chain, so the destructor must skip umount and
    // only detach the device.
    disk->mounted_.clear();
    return nullptr;
  }
  return disk;
}

// Unmounts before detaching, since the mount still uses the device. `work_` goes after this body
// has run, so its recursive removal finds an empty mount point instead of the mounted files.
LoopMount::~LoopMount() {
  if (!mounted_.empty()) Run("umount '" + mounted_ + "'");
  if (!device_.empty()) Run("losetup -d " + device_);
}

void LoopMount::CutPower() const {
  const int directory = ::open(mounted_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::uint32_t how = kNoLogFlush;
  if (directory >= 0) ::ioctl(directory, kGoingDown, &how);
  if (directory >= 0) ::close(directory);
}

// The second command runs only if the unmount succeeded. Mounting again is what makes the file
// system recover from its log.
bool LoopMount::Remount() const {
  return Run("umount '" + mounted_ + "'") && Run("mount " + device_ + " '" + mounted_ + "'");
}

}  // namespace hexloom::testing

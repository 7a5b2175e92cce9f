// SPDX-License-Identifier: MIT
// LoopMount: a fresh file system of one type on a loop device, mounted in a
// temporary directory for its lifetime, whose power a test can cut (a
// shutdown without a log flush, as file system test suites simulate a
// crash). Needs root, losetup, mkfs for the type and the kernel's support.
#ifndef HEXLOOM_TESTS_SUPPORT_LOOP_MOUNT_H_
#define HEXLOOM_TESTS_SUPPORT_LOOP_MOUNT_H_

#include <memory>
#include <string>

#include "tests/support/test_files.h"

namespace hexloom::testing {

class LoopMount {
 public:
  // The mounted file system of `type` ("ext4", "xfs"), or nothing, with
  // why not in `why`.
  static std::unique_ptr<LoopMount> Make(const std::string& type, std::string& why);
  ~LoopMount();
  LoopMount(const LoopMount&) = delete;
  LoopMount& operator=(const LoopMount&) = delete;

  // Where it is mounted.
  const std::string& path() const { return mounted_; }

  // Cuts the power: whatever is not on disk yet is lost, and every later
  // call on the file system fails.
  void CutPower() const;
  // Mounts it again, as after the machine restarted; false when it cannot.
  bool Remount() const;

 private:
  LoopMount() = default;

  TempDir work_;
  std::string device_;
  std::string mounted_;
};

}  // namespace hexloom::testing

#endif  // HEXLOOM_TESTS_SUPPORT_LOOP_MOUNT_H_

// SPDX-License-Identifier: MIT
#include "conversion/conv_bin_to_text.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "conversion/program_sentences.h"
#include "conversion/worker.h"
#include "tests/support/dump_reference.h"
#include "tests/support/system_call_faults.h"
#include "tests/support/test_files.h"
#include "tools/headless_window.h"

namespace hexloom {
namespace {

using sys::Call;
using testing::RandomBytes;
using testing::ReadFile;
using testing::ReferenceDump;
using testing::SystemCallFaults;
using testing::TempDir;
using testing::WriteFile;

const std::string kBinRefused = "拡張子が bin のファイルは利用できません";
const std::string kNoSuchFile = "ファイルが存在しません";
const std::string kSameFile =
    "出力先が変換元のファイル自身になるため、このファイルは利用できません";
const std::string kSourceChanged = "1001-変換元のファイルが読み込み中に変更されました";

std::string ErrorText(int code) {
  return std::to_string(code) + "-" + std::generic_category().message(code);
}

// "stem", `k` and "tail" as one name.
std::string Numbered(const std::string& stem, std::size_t k, const std::string& tail) {
  std::string name = stem;
  name += std::to_string(k);
  name += tail;
  return name;
}

// The selection of `name`: nothing for an empty name.
std::vector<std::string> Selection(const std::string& name) {
  return name.empty() ? std::vector<std::string>{} : std::vector<std::string>{name};
}

HeadlessWindow WindowFor(const TempDir& dir, const std::string& selected,
                         MessageAnswer answer = MessageAnswer::kYes) {
  return HeadlessWindow(
      {.directory = dir.path(), .selected = Selection(selected), .answer = answer});
}

// Makes every new text a hidden named file, as on a file system that cannot
// make unnamed ones.
void WithoutUnnamedFiles(SystemCallFaults& faults) {
  faults.Fail(Call::kOpenUnnamed, EOPNOTSUPP, SystemCallFaults::kEvery);
}

// What a program that deletes a file and writes a new one does. Where the
// file system gives a new file the number of the one just freed (ext4,
// XFS), the new file at `path` takes the old one's inode number.
void DeleteAndWriteAnew(const std::string& path, const std::string& bytes) {
  struct stat old {};
  ASSERT_EQ(::stat(path.c_str(), &old), 0);
  ASSERT_EQ(::unlink(path.c_str()), 0);
  std::vector<std::string> made;
  for (int k = 0; k < 64; ++k) {
    made.push_back(path + std::to_string(k));
    WriteFile(made.back(), bytes);
    struct stat info {};
    ASSERT_EQ(::stat(made.back().c_str(), &info), 0);
    if (info.st_ino == old.st_ino) break;
  }
  ASSERT_EQ(::rename(made.back().c_str(), path.c_str()), 0);
  made.pop_back();
  for (const std::string& other : made) ::unlink(other.c_str());
}

// A bindfs view of `under` on `view`, mounted with `options` and unmounted
// when it goes; why_not() says why not where the machine cannot mount one.
class BindfsView {
 public:
  BindfsView(const TempDir& under, const TempDir& view, const std::string& options)
      : path_(view.path()) {
    if (::geteuid() != 0) {
      why_not_ = "needs root to mount a FUSE file system";
    } else if (std::system("command -v bindfs >/dev/null") != 0) {
      why_not_ = "needs bindfs (the Debian package bindfs)";
    } else if (std::system(("timeout 20 bindfs " + options + " '" + under.path() + "' '" +
                            view.path() + "' 2>&1")
                               .c_str()) != 0) {
      why_not_ = "cannot mount a FUSE file system here";
    }
  }
  ~BindfsView() {
    if (why_not_.empty()) ::umount2(path_.c_str(), MNT_DETACH);
  }
  BindfsView(const BindfsView&) = delete;
  BindfsView& operator=(const BindfsView&) = delete;
  const std::string& why_not() const { return why_not_; }

 private:
  std::string path_;
  std::string why_not_;
};

// A disk that stalls: the call it is put before waits until Release().
class Stall {
 public:
  void Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    stalled_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(20), [&] { return released_; });
  }
  bool stalled() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return stalled_ && !released_;
  }
  void Release() {
    const std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stalled_ = false;
  bool released_ = false;
};

// A pump that presses 中止, or closes the window, once `stall` holds a call.
std::function<void(HeadlessWindow&)> StopOnceStalled(Stall& stall, bool closing) {
  return [&stall, closing](HeadlessWindow& pumped) {
    if (!stall.stalled()) return;
    if (closing) {
      pumped.closing = true;
    } else {
      pumped.converting = false;
    }
  };
}

class ConvBinToTextTest : public ::testing::Test {
 protected:
  ConvBinToTextTest() : window(WindowFor(dir, "")) {}

  ConversionOutcome Convert(const std::string& name) {
    window.settings.selected = Selection(name);
    return ConvBinToText(window);
  }

  // Statuses of a finished conversion: progress reports, in order, then
  // "終了".
  static void ExpectProgressThenFinished(const HeadlessWindow& w, std::int64_t total) {
    ASSERT_FALSE(w.statuses.empty());
    EXPECT_EQ(w.statuses.back(), "終了");
    std::int64_t last = -1;
    for (std::size_t k = 0; k + 1 < w.statuses.size(); ++k) {
      const std::string& status = w.statuses[k];
      const std::size_t slash = status.find(" / ");
      ASSERT_NE(slash, std::string::npos) << status;
      EXPECT_EQ(status.substr(slash + 3), std::to_string(total));
      const std::int64_t done = std::stoll(status.substr(0, slash));
      EXPECT_GT(done, last) << status;
      EXPECT_TRUE(done % 100000 == 0 || done == total) << status;
      last = done;
    }
  }

  // The window after a conversion that wrote its destination.
  void ExpectFinished() {
    EXPECT_TRUE(window.messages.empty());
    ExpectProgressThenFinished(window, Total());
    EXPECT_EQ(window.captions, (std::vector<std::string>{"中止", "コンバート"}));
    EXPECT_FALSE(window.converting);
    EXPECT_EQ(window.refreshes, 1);
  }

  // The total of the progress reports, if any were shown.
  std::int64_t Total() const {
    for (const std::string& status : window.statuses) {
      const std::size_t slash = status.find(" / ");
      if (slash != std::string::npos) return std::stoll(status.substr(slash + 3));
    }
    return 0;
  }

  // The window after the error report.
  static void ExpectErrorReport(const HeadlessWindow& w, const std::string& text) {
    ASSERT_FALSE(w.messages.empty());
    const Message& report = w.messages.back();
    EXPECT_EQ(report.prompt, text);
    EXPECT_EQ(report.icon, MessageIcon::kNone);
    EXPECT_EQ(report.buttons, MessageButtons::kOk);
    EXPECT_FALSE(report.title.has_value());
    EXPECT_FALSE(w.converting);
    ASSERT_FALSE(w.captions.empty());
    EXPECT_EQ(w.captions.back(), "コンバート");
    ASSERT_FALSE(w.statuses.empty());
    EXPECT_EQ(w.statuses.back(), "エラーで終了");
  }

  TempDir dir;
  HeadlessWindow window;
};

TEST_F(ConvBinToTextTest, EarlyReturnsChangeNothing) {
  struct Case {
    std::string what;
    std::string selected;
    std::vector<std::string> prompts;
  };
  WriteFile(dir / "x.BIN", "abc");
  WriteFile(dir / "x.Bin", "abc");
  WriteFile(dir / "y.bin", "abc");
  WriteFile(dir / "empty.txt", "");
  WriteFile(dir / ".hidden", "abc");
  ASSERT_EQ(::mkfifo((dir / "pipe.txt").c_str(), 0644), 0);
  std::filesystem::create_directory(dir / "folder.txt");
  const std::vector<Case> cases = {
      {"no selection", "", {}},
      {"upper-case bin", "x.BIN", {kBinRefused}},
      {"mixed-case bin", "x.Bin", {kBinRefused}},
      {"lower-case bin", "y.bin", {kBinRefused}},
      {"empty file", "empty.txt", {kNoSuchFile}},
      {"missing file", "gone.txt", {kNoSuchFile}},
      {"FIFO", "pipe.txt", {kNoSuchFile}},
      {"directory", "folder.txt", {kNoSuchFile}},
      {"hidden file", ".hidden", {kNoSuchFile}},
  };
  const auto names_before = dir.Names();
  for (const Case& c : cases) {
    HeadlessWindow w = WindowFor(dir, c.selected);
    ConvBinToText(w);
    std::vector<std::string> prompts;
    for (const Message& m : w.messages) {
      prompts.push_back(m.prompt);
      EXPECT_EQ(m.icon, MessageIcon::kInformation) << c.what;
      EXPECT_EQ(m.buttons, MessageButtons::kOk) << c.what;
      EXPECT_FALSE(m.title.has_value()) << c.what;
    }
    EXPECT_EQ(prompts, c.prompts) << c.what;
    EXPECT_TRUE(w.statuses.empty()) << c.what;
    EXPECT_TRUE(w.captions.empty()) << c.what;
    EXPECT_FALSE(w.converting) << c.what;
    EXPECT_EQ(w.refreshes, 0) << c.what;
    EXPECT_EQ(dir.Names(), names_before) << c.what;
  }
}

TEST_F(ConvBinToTextTest, DecliningTheOverwriteLeavesEverythingAsItWas) {
  WriteFile(dir / "data.txt", "abc");
  WriteFile(dir / "data.bin", "old text");
  window.settings.answer = MessageAnswer::kNo;
  EXPECT_EQ(Convert("data.txt"), ConversionOutcome::kDeclined);

  ASSERT_EQ(window.messages.size(), 1u);
  const Message& question = window.messages[0];
  EXPECT_EQ(question.prompt, texts::OverwriteQuestion(dir / "data.bin"));
  EXPECT_EQ(question.title, "上書き確認");
  EXPECT_EQ(question.icon, MessageIcon::kQuestion);
  EXPECT_EQ(question.buttons, MessageButtons::kYesNo);
  EXPECT_TRUE(question.second_button_default);
  EXPECT_EQ(ReadFile(dir / "data.bin"), "old text");
  EXPECT_TRUE(window.statuses.empty());
  EXPECT_TRUE(window.captions.empty());
  EXPECT_FALSE(window.converting);
}

TEST_F(ConvBinToTextTest, WritesTheDumpBesideTheSourceUnderItsBinName) {
  struct Case {
    std::string source;
    std::string destination;
    int option;
  };
  const std::vector<Case> cases = {
      {"data.bin.txt", "data.bin.bin", 2},
      {"image", "image.bin", 0},
      {"データ.txt", "データ.bin", 1},
      {"with space.dat", "with space.bin", 2},
      {"name.", "name.bin", 1},
      {"archive.tar.gz", "archive.tar.bin", 0},
      {"表.ソ", "表.bin", 2},
  };
  std::uint32_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    const auto bytes = RandomBytes(1000 + seed, seed);
    ++seed;
    WriteFile(dir / c.source, bytes);
    window = WindowFor(dir, c.source);
    window.settings.option = c.option;
    EXPECT_EQ(ConvBinToText(window), ConversionOutcome::kFinished);
    ExpectFinished();
    EXPECT_EQ(ReadFile(dir / c.destination), ReferenceDump(bytes, c.option));
  }
}

TEST_F(ConvBinToTextTest, ReplacesALongerDestinationWholeAndKeepsItsPermissions) {
  const auto bytes = RandomBytes(50, 5);
  WriteFile(dir / "data.txt", bytes);
  WriteFile(dir / "data.bin", std::string(10000, 'x'));
  ASSERT_EQ(::chmod((dir / "data.bin").c_str(), 0640), 0);
  Convert("data.txt");
  ASSERT_EQ(window.messages.size(), 1u);  // the question, answered yes
  window.messages.clear();
  ExpectFinished();
  EXPECT_EQ(ReadFile(dir / "data.bin"), ReferenceDump(bytes, 2));
  struct stat info {};
  ASSERT_EQ(::stat((dir / "data.bin").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"data.bin", "data.txt"}));
}

// A new dump gets the usual mode of a new file, except that those who may
// not read the source may not read its dump either.
TEST_F(ConvBinToTextTest, NewDestinationGetsTheUsualModeOfANewFile) {
  struct Case {
    mode_t source;
    mode_t umask;
    mode_t dump;
  };
  for (const bool unnamed : {true, false}) {
    SystemCallFaults faults;
    if (!unnamed) WithoutUnnamedFiles(faults);
    for (const Case c : {Case{0644, 022, 0644}, Case{0600, 022, 0600}, Case{0640, 022, 0640},
                         Case{0444, 022, 0644}, Case{0640, 002, 0660}, Case{0644, 077, 0600}}) {
      SCOPED_TRACE(std::to_string(c.source) + (unnamed ? " unnamed" : " named"));
      TempDir d;
      WriteFile(d / "a.txt", "hello");
      ASSERT_EQ(::chmod((d / "a.txt").c_str(), c.source), 0);
      HeadlessWindow w = WindowFor(d, "a.txt");
      const mode_t mask = ::umask(c.umask);
      EXPECT_EQ(ConvBinToText(w), ConversionOutcome::kFinished);
      ::umask(mask);
      struct stat info {};
      ASSERT_EQ(::stat((d / "a.bin").c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, c.dump);
    }
  }
}

TEST_F(ConvBinToTextTest, ALinkedDestinationStaysALinkToTheNewText) {
  WriteFile(dir / "a.txt", "hi");
  std::filesystem::create_directory(dir / "real");
  WriteFile(dir / "real/target.bin", "old");
  std::filesystem::create_symlink(dir / "real/target.bin", dir / "a.bin");
  Convert("a.txt");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "a.bin"));
  EXPECT_EQ(ReadFile(dir / "real/target.bin"), "68 69\r\n");
}

// On a slow disk the status line shows how far the conversion has got from
// the start of the read on, never what the previous conversion said; the
// button reads "中止" all along.
TEST_F(ConvBinToTextTest, ShowsProgressFromTheStartOfASlowRead) {
  const std::int32_t total = 3 << 20;
  const auto bytes = RandomBytes(total, 9);
  WriteFile(dir / "big.dat", bytes);
  SystemCallFaults faults;
  faults.Before(Call::kRead, SystemCallFaults::kEvery,
                [] { std::this_thread::sleep_for(std::chrono::milliseconds(40)); });
  // From the first progress on; the checks before it may pump too, on a
  // busy machine.
  bool converting_in_pumps = true;
  window.on_pump = [&](HeadlessWindow& w) {
    if (w.statuses.empty()) return;
    converting_in_pumps = converting_in_pumps && w.converting && w.captions.back() == "中止";
  };
  EXPECT_EQ(Convert("big.dat"), ConversionOutcome::kFinished);
  ASSERT_GE(window.statuses.size(), 3u);
  EXPECT_EQ(window.statuses.front(), "0 / " + std::to_string(total));
  ExpectProgressThenFinished(window, total);
  EXPECT_TRUE(converting_in_pumps);
  EXPECT_GT(window.pumps, 4);
  EXPECT_EQ(ReadFile(dir / "big.bin"), ReferenceDump(bytes, 2));
}

// Whichever call the disk stalls in before the new text takes the dump's
// name (reading, writing, sending to disk, flushing), an abort or a closing
// window ends the conversion at once: the job returns while the call still
// hangs, and when it comes back the new text is dropped and the old dump
// is exactly as it was. Once the rename has begun, the conversion finishes.
TEST_F(ConvBinToTextTest, AnAbortEndsTheConversionAtOnceWhereverTheDiskStalls) {
  struct Case {
    std::string what;
    Call call;
    int nth;
    bool closing;  // the window closes instead of the abort button
  };
  const std::vector<Case> cases = {
      {"read", Call::kRead, 1, false},      {"read, window closed", Call::kRead, 2, true},
      {"write", Call::kWrite, 1, false},    {"write-back", Call::kSyncRange, 2, false},
      {"flush", Call::kSyncData, 1, false}, {"flush, window closed", Call::kSyncData, 1, true},
      {"close", Call::kClose, 1, false},
  };
  const auto bytes = RandomBytes(3 << 20, 11);
  for (const bool unnamed : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what + (unnamed ? " unnamed" : " named"));
      TempDir d;
      WriteFile(d / "big.dat", bytes);
      WriteFile(d / "big.bin", "keep me");
      Stall stall;
      bool stalled_at_return = false;
      {
        SystemCallFaults faults;
        if (!unnamed) WithoutUnnamedFiles(faults);
        faults.Before(c.call, c.nth, [&] { stall.Wait(); });
        HeadlessWindow w = WindowFor(d, "big.dat");
        w.on_pump = StopOnceStalled(stall, c.closing);
        EXPECT_EQ(ConvBinToText(w), ConversionOutcome::kAborted);
        stalled_at_return = stall.stalled();
        stall.Release();
        if (!c.closing) {
          EXPECT_EQ(w.statuses.back(), "ユーザーからの中止");
          EXPECT_EQ(w.captions, (std::vector<std::string>{"中止", "コンバート"}));
        }
        EXPECT_EQ(w.refreshes, 0);
      }  // the worker has ended here
      EXPECT_TRUE(stalled_at_return);
      EXPECT_EQ(ReadFile(d / "big.bin"), "keep me");
      EXPECT_EQ(d.Names(), (std::vector<std::string>{"big.bin", "big.dat"}));
    }
  }

  // In the rename the abort comes too late: the conversion finishes.
  TempDir d;
  WriteFile(d / "big.dat", bytes);
  WriteFile(d / "big.bin", "old");
  Stall stall;
  SystemCallFaults faults;
  faults.Before(Call::kRename, 1, [&] { stall.Wait(); });
  HeadlessWindow w = WindowFor(d, "big.dat");
  int pumps_in_rename = 0;
  w.on_pump = [&](HeadlessWindow& pumped) {
    if (!stall.stalled()) return;
    pumped.converting = false;
    if (++pumps_in_rename == 5) stall.Release();
  };
  EXPECT_EQ(ConvBinToText(w), ConversionOutcome::kFinished);
  EXPECT_EQ(w.statuses.back(), "終了");
  EXPECT_EQ(ReadFile(d / "big.bin"), ReferenceDump(bytes, 2));
}

// Checks that take a while (opening the source on a stalled share) make the
// button "中止", and an abort then ends the conversion before anything is
// written; quick checks leave the button alone.
TEST_F(ConvBinToTextTest, SlowChecksCanBeAborted) {
  WriteFile(dir / "data.txt", "abc");
  WriteFile(dir / "data.bin", "old");
  Stall stall;
  SystemCallFaults faults;
  faults.Before(Call::kOpen, 1, [&] { stall.Wait(); });
  window.on_pump = [&](HeadlessWindow& w) {
    if (!w.captions.empty() && w.captions.back() == "中止") w.converting = false;
  };
  EXPECT_EQ(Convert("data.txt"), ConversionOutcome::kAborted);
  stall.Release();
  EXPECT_TRUE(window.messages.empty());  // no question was asked
  EXPECT_EQ(window.captions, (std::vector<std::string>{"中止", "コンバート"}));
  EXPECT_EQ(window.status(), "ユーザーからの中止");
  EXPECT_FALSE(window.converting);
  EXPECT_EQ(ReadFile(dir / "data.bin"), "old");
}

// Every call that changes files, made to fail in turn. Before the new text
// takes the dump's name, the failure is the error report and the old dump
// (or its absence) is exactly as it was, with nothing left behind; after it,
// the new text is there and the report says so.
TEST_F(ConvBinToTextTest, EveryFailingSystemCallIsReportedTruthfully) {
  struct Case {
    Call call;
    int nth;
    bool before_rename;
  };
  const std::vector<Case> cases = {
      {Call::kOpen, 1, true},         // the source
      {Call::kOpenUnnamed, 1, true},  // the new text
      {Call::kLock, 1, true},         //
      {Call::kLease, 1, true},        // the source's read lease
      {Call::kRead, 2, true},         //
      {Call::kWrite, 1, true},        // while encoding
      {Call::kWrite, 2, true},        // the end of the text
      {Call::kChangeMode, 1, true},   // keeping the old dump's mode
      {Call::kChangeOwner, 1, true},  // keeping another user's dump theirs
      {Call::kReserve, 1, true},      // the text's room on the disk
      {Call::kSyncRange, 1, true},    //
      {Call::kSyncData, 1, true},     //
      {Call::kLink, 1, true},         // the unnamed text's hidden name
      {Call::kClose, 1, true},        //
      {Call::kRename, 1, true},       //
      {Call::kSyncDirectory, 1, false},
  };
  const auto bytes = RandomBytes(1 << 20, 12);
  const std::string text = ReferenceDump(bytes, 2);
  for (const bool unnamed : {true, false}) {
    for (const bool replacing : {true, false}) {
      for (const Case& c : cases) {
        // Only an unnamed text is linked; a named one is made with openat.
        if (!unnamed && (c.call == Call::kOpenUnnamed || c.call == Call::kLink)) continue;
        // Only root can keep another user's dump theirs.
        if (c.call == Call::kChangeOwner && (!replacing || ::geteuid() != 0)) continue;
        SCOPED_TRACE(std::string(sys::CallName(c.call)) + " #" + std::to_string(c.nth) +
                     (unnamed ? " unnamed" : " named") + (replacing ? " replacing" : " new"));
        TempDir d;
        WriteFile(d / "data.txt", bytes);
        if (replacing) {
          WriteFile(d / "data.bin", "old text");
          if (::geteuid() == 0) {
            ASSERT_EQ(::chown((d / "data.bin").c_str(), 65534, 65534), 0);
          }
        }
        const std::vector<std::string> names_before = d.Names();
        SystemCallFaults faults;
        if (!unnamed) WithoutUnnamedFiles(faults);
        // A named text's own open follows the source's.
        const int nth = c.call == Call::kOpen && !unnamed ? 2 : c.nth;
        faults.Fail(c.call, EIO, nth);
        // A slow removal: the hidden text is gone when the conversion
        // returns (a command ends right after), not some time later.
        faults.Before(Call::kUnlink, SystemCallFaults::kEvery,
                      [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); });
        HeadlessWindow w = WindowFor(d, "data.txt");
        const ConversionOutcome outcome = ConvBinToText(w);
        if (c.before_rename) {
          EXPECT_EQ(outcome, ConversionOutcome::kFailed);
          ExpectErrorReport(w, ErrorText(EIO));
          EXPECT_EQ(w.refreshes, 0);
          EXPECT_EQ(d.Names(), names_before);
          if (replacing) {
            EXPECT_EQ(ReadFile(d / "data.bin"), "old text");
          }
        } else {
          EXPECT_EQ(outcome, ConversionOutcome::kUnconfirmed);
          ExpectErrorReport(w, texts::NotConfirmedReport(
                                   d / "data.bin", {EIO, std::generic_category().message(EIO)}));
          EXPECT_EQ(w.refreshes, 1);
          EXPECT_EQ(ReadFile(d / "data.bin"), text);
          EXPECT_EQ(d.Names(), (std::vector<std::string>{"data.bin", "data.txt"}));
        }
      }
    }
  }
}

// A file system that cannot store modes, ACLs or owners (FAT through FUSE
// says ENOSYS) still gets its dumps, new and replaced, where the bits it
// keeps let nobody read more than the source allows.
TEST_F(ConvBinToTextTest, AFileSystemWithoutModesStillGetsItsDumps) {
  WriteFile(dir / "data.txt", "abc");
  SystemCallFaults faults;
  faults.Fail(Call::kChangeMode, ENOSYS, SystemCallFaults::kEvery);
  faults.Fail(Call::kChangeOwner, ENOSYS, SystemCallFaults::kEvery);
  EXPECT_EQ(Convert("data.txt"), ConversionOutcome::kFinished);
  ASSERT_EQ(::chmod((dir / "data.bin").c_str(), 0640), 0);
  window = WindowFor(dir, "data.txt");
  EXPECT_EQ(ConvBinToText(window), ConversionOutcome::kFinished);
  EXPECT_EQ(ReadFile(dir / "data.bin"), "61 62 63\r\n");
  EXPECT_GT(faults.Count(Call::kChangeMode), 0);
}

// A FUSE file system that takes chmod and changes nothing, its new files
// open to everyone, as NTFS and exFAT are through ntfs-3g and exfat-fuse
// (bindfs made to act so): a private source's dump there ends in the error
// report 1002, new or replacing, and leaves the old dump and nothing else;
// a source everyone may read still gets its dump.
TEST_F(ConvBinToTextTest, ADiskThatIgnoresChmodGetsNoDumpOfAPrivateSource) {
  TempDir under;
  TempDir view;
  const BindfsView mounted(under, view, "--chmod-ignore --xattr-none --create-with-perms=a+rw");
  if (!mounted.why_not().empty()) GTEST_SKIP() << mounted.why_not();
  // The sources are made beneath the view, where chmod works.
  WriteFile(under / "private.txt", "abc");
  ASSERT_EQ(::chmod((under / "private.txt").c_str(), 0600), 0);
  WriteFile(under / "public.txt", "abc");
  ASSERT_EQ(::chmod((under / "public.txt").c_str(), 0644), 0);
  // The view's own chmod changes nothing.
  WriteFile(view / "probe", "");
  ASSERT_EQ(::chmod((view / "probe").c_str(), 0600), 0);
  struct stat info {};
  ASSERT_EQ(::stat((view / "probe").c_str(), &info), 0);
  ASSERT_EQ(info.st_mode & 0777, 0666u);
  ASSERT_EQ(::unlink((view / "probe").c_str()), 0);

  const std::string refused =
      "1002-出力先のディスクでは、変換元のファイルと同じように読み取りを制限できません";
  HeadlessWindow fresh = WindowFor(view, "private.txt");
  EXPECT_EQ(ConvBinToText(fresh), ConversionOutcome::kFailed);
  ExpectErrorReport(fresh, refused);
  EXPECT_EQ(view.Names(), (std::vector<std::string>{"private.txt", "public.txt"}));

  WriteFile(under / "private.bin", "old text");
  HeadlessWindow replacing = WindowFor(view, "private.txt");
  EXPECT_EQ(ConvBinToText(replacing), ConversionOutcome::kFailed);
  ExpectErrorReport(replacing, refused);
  EXPECT_EQ(ReadFile(view / "private.bin"), "old text");
  EXPECT_EQ(view.Names(), (std::vector<std::string>{"private.bin", "private.txt", "public.txt"}));

  HeadlessWindow open = WindowFor(view, "public.txt");
  EXPECT_EQ(ConvBinToText(open), ConversionOutcome::kFinished);
  EXPECT_EQ(ReadFile(view / "public.bin"), "61 62 63\r\n");
}

// The bytes read must be the file as it was opened: one that grows (also
// one whose size was reported short, as by a network file system), shrinks
// or is written in place while it is read is an error, and nothing is
// written. One saved over by a rename is still the file that was opened.
TEST_F(ConvBinToTextTest, ASourceChangedWhileItIsReadIsAnError) {
  struct Case {
    std::string what;
    std::function<void(const std::string&)> change;
  };
  const auto bytes = RandomBytes(3 << 20, 13);
  const std::vector<Case> cases = {
      {"grows",
       [](const std::string& path) {
         const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
         ASSERT_EQ(::write(fd, "more", 4), 4);
         ::close(fd);
       }},
      {"shrinks", [](const std::string& path) { ASSERT_EQ(::truncate(path.c_str(), 1000), 0); }},
      {"written in place",
       [](const std::string& path) {
         const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
         ASSERT_EQ(::pwrite(fd, "XYZ", 3, 2 << 20), 3);
         ::close(fd);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    WriteFile(d / "data.txt", bytes);
    WriteFile(d / "data.bin", "old text");
    const std::string source = d / "data.txt";
    SystemCallFaults faults;
    // Where no read lease can be had (another user's file), the times
    // tell; a lease would make these writers, on the reading thread
    // itself, wait for it.
    faults.Fail(Call::kLease, EACCES, SystemCallFaults::kEvery);
    faults.Before(Call::kRead, 2, [&] { c.change(source); });
    HeadlessWindow w = WindowFor(d, "data.txt");
    EXPECT_EQ(ConvBinToText(w), ConversionOutcome::kFailed);
    ExpectErrorReport(w, kSourceChanged);
    EXPECT_EQ(ReadFile(d / "data.bin"), "old text");
    EXPECT_EQ(d.Names(), (std::vector<std::string>{"data.bin", "data.txt"}));
  }

  // Saved over, as an editor does: a new file renamed over the name.
  WriteFile(dir / "data.txt", bytes);
  SystemCallFaults faults;
  faults.Before(Call::kRead, 2, [&] {
    WriteFile(dir / "data.new", std::string(7, 'n'));
    ASSERT_EQ(::rename((dir / "data.new").c_str(), (dir / "data.txt").c_str()), 0);
  });
  EXPECT_EQ(Convert("data.txt"), ConversionOutcome::kFinished);
  EXPECT_EQ(ReadFile(dir / "data.bin"), ReferenceDump(bytes, 2));
}

// Where the kernel grants a read lease (the user's own file, or root's),
// a writer during the read is the error 1001 even where the times do not
// move: a program that writes through a shared mapping it made before, and
// one that opens the file for writing while it is read, which waits only
// until the next piece is read.
TEST_F(ConvBinToTextTest, AWriterDuringTheReadIsAnError) {
  const auto bytes = RandomBytes(3 << 20, 41);
  const std::string source = dir / "data.txt";
  WriteFile(source, bytes);
  WriteFile(dir / "data.bin", "old text");
  {
    // A database's way: a shared mapping, its pages already written to.
    const int fd = ::open(source.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    void* map = ::mmap(nullptr, bytes.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);
    ASSERT_NE(map, MAP_FAILED);
    auto* mapped = static_cast<std::uint8_t*>(map);
    mapped[0] ^= 1;
    mapped[bytes.size() - 1] ^= 1;
    SystemCallFaults faults;
    faults.Before(Call::kRead, 2, [&] {
      mapped[0] ^= 2;
      mapped[bytes.size() - 1] ^= 2;
    });
    EXPECT_EQ(Convert("data.txt"), ConversionOutcome::kFailed);
    ExpectErrorReport(window, kSourceChanged);
    ::munmap(map, bytes.size());
    EXPECT_EQ(ReadFile(dir / "data.bin"), "old text");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"data.bin", "data.txt"}));
  }
  {
    // A writer that opens it during the read: without waiting it is told
    // to come back (a waiting one would wait on this very thread).
    window = WindowFor(dir, "data.txt");
    SystemCallFaults faults;
    int writer = -1;
    faults.Before(Call::kRead, 2, [&] {
      writer = ::open(source.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (writer >= 0) {
        ASSERT_EQ(::pwrite(writer, "XYZ", 3, 2 << 20), 3);
      } else {
        EXPECT_EQ(errno, EWOULDBLOCK);
      }
    });
    EXPECT_EQ(Convert("data.txt"), ConversionOutcome::kFailed);
    ExpectErrorReport(window, kSourceChanged);
    if (writer >= 0) ::close(writer);
    EXPECT_EQ(ReadFile(dir / "data.bin"), "old text");
    // The lease is let go: the writer gets its file at once.
    const int again = ::open(source.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(again, 0);
    if (again >= 0) ::close(again);
  }
}

// The same with a real race: another thread keeps renaming one of two files
// of different lengths over the source's name. Every dump is the complete
// text of one of them, never one cut to the other's length.
TEST_F(ConvBinToTextTest, ARenameRaceNeverGivesATruncatedDump) {
  const auto long_bytes = RandomBytes(4000, 7);
  const auto short_bytes = RandomBytes(1500, 8);
  const std::string long_text = ReferenceDump(long_bytes, 2);
  const std::string short_text = ReferenceDump(short_bytes, 2);
  WriteFile(dir / "data.txt", long_bytes);
  std::atomic<bool> stop{false};
  std::thread renamer([&] {
    for (int k = 0; !stop.load(); ++k) {
      const std::string next = dir / "next.tmp";
      WriteFile(next, k % 2 == 0 ? short_bytes : long_bytes);
      ::rename(next.c_str(), (dir / "data.txt").c_str());
    }
  });
  int finished = 0;
  for (int attempt = 0; attempt < 300; ++attempt) {
    HeadlessWindow w = WindowFor(dir, "data.txt");
    if (ConvBinToText(w) != ConversionOutcome::kFinished) continue;
    ++finished;
    const std::string text = ReadFile(dir / "data.bin");
    ASSERT_TRUE(text == long_text || text == short_text) << "attempt " << attempt;
  }
  stop = true;
  renamer.join();
  EXPECT_GT(finished, 0);
}

// The answer to "上書き確認" applies to what is there when it is given:
// after a Yes everything is looked at again. A source saved over meanwhile
// is converted as it is now; a dump that vanished is simply written; a
// different file in the dump's place is asked about again.
TEST_F(ConvBinToTextTest, TheAnswerAppliesToWhatIsThereWhenItIsGiven) {
  struct Case {
    std::string what;
    std::function<void(const TempDir&)> during_question;  // the first one
    std::vector<MessageAnswer> answers;
    ConversionOutcome outcome;
    std::size_t questions;
    std::string dump;  // what data.bin holds afterwards; empty: the new text
  };
  const auto old_bytes = RandomBytes(500, 14);
  const auto new_bytes = RandomBytes(700, 15);
  // What an editor's save does: a new file renamed over the name.
  const auto save_over = [](const std::string& path, const std::string& bytes) {
    WriteFile(path + ".new", bytes);
    ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
  };
  const std::string new_source(new_bytes.begin(), new_bytes.end());
  const std::vector<Case> cases = {
      {"source saved over",
       [&](const TempDir& d) { save_over(d / "data.txt", new_source); },
       {MessageAnswer::kYes},
       ConversionOutcome::kFinished,
       1,
       ReferenceDump(new_bytes, 2)},
      {"dump deleted",
       [](const TempDir& d) { ASSERT_EQ(::unlink((d / "data.bin").c_str()), 0); },
       {MessageAnswer::kYes},
       ConversionOutcome::kFinished,
       1,
       ReferenceDump(old_bytes, 2)},
      {"dump saved over, yes again",
       [&](const TempDir& d) { save_over(d / "data.bin", "another"); },
       {MessageAnswer::kYes, MessageAnswer::kYes},
       ConversionOutcome::kFinished,
       2,
       ReferenceDump(old_bytes, 2)},
      {"dump saved over, then no",
       [&](const TempDir& d) { save_over(d / "data.bin", "another"); },
       {MessageAnswer::kYes, MessageAnswer::kNo},
       ConversionOutcome::kDeclined,
       2,
       "another"},
      {"dump deleted and another written, then no",
       [](const TempDir& d) { DeleteAndWriteAnew(d / "data.bin", "another"); },
       {MessageAnswer::kYes, MessageAnswer::kNo},
       ConversionOutcome::kDeclined,
       2,
       "another"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    WriteFile(d / "data.txt", old_bytes);
    WriteFile(d / "data.bin", "old dump");
    HeadlessWindow w = WindowFor(d, "data.txt");
    std::size_t asked = 0;
    w.on_message = [&](HeadlessWindow& shown, const Message& message) {
      if (message.buttons != MessageButtons::kYesNo) return;
      EXPECT_EQ(message.prompt, texts::OverwriteQuestion(d / "data.bin"));
      if (asked == 0) c.during_question(d);
      shown.settings.answer = c.answers.at(asked);
      ++asked;
    };
    EXPECT_EQ(ConvBinToText(w), c.outcome);
    EXPECT_EQ(asked, c.questions);
    EXPECT_EQ(ReadFile(d / "data.bin"), c.dump);
  }
}

// The commit replaces only what the user agreed to: another program's file
// renamed onto the dump's name while the text is written, or in the instant
// of the commit, is asked about again (a batch refuses it, and says why);
// a dump that vanished, at any moment, is simply written.
TEST_F(ConvBinToTextTest, TheCommitReplacesOnlyWhatWasAgreedTo) {
  enum class Change { kTake, kDelete, kWriteAnew };
  struct Case {
    std::string what;
    bool old_dump;
    Call call;  // the change comes right before this call
    int nth;
    bool exchange;  // false: the file system can neither exchange nor refuse to replace
    Change change;
    std::vector<MessageAnswer> answers;
    ConversionOutcome outcome;
    std::string dump;  // what data.bin holds afterwards; empty: the new text
  };
  using A = MessageAnswer;
  using O = ConversionOutcome;
  const std::vector<Case> cases = {
      {"taken during the write, yes again",
       true,
       Call::kSyncData,
       1,
       true,
       Change::kTake,
       {A::kYes, A::kYes},
       O::kFinished,
       ""},
      {"taken during the write, then no",
       true,
       Call::kSyncData,
       1,
       true,
       Change::kTake,
       {A::kYes, A::kNo},
       O::kDeclined,
       "another"},
      {"taken at the commit",
       true,
       Call::kRename,
       2,
       true,
       Change::kTake,
       {A::kYes, A::kNo},
       O::kDeclined,
       "another"},
      {"a new dump's name taken",
       false,
       Call::kSyncData,
       1,
       true,
       Change::kTake,
       {A::kNo},
       O::kDeclined,
       "another"},
      {"taken before the look, without exchange",
       true,
       Call::kRename,
       1,
       false,
       Change::kTake,
       {A::kYes, A::kNo},
       O::kDeclined,
       "another"},
      {"deleted and written anew before the write",
       true,
       Call::kOpenUnnamed,
       1,
       true,
       Change::kWriteAnew,
       {A::kYes, A::kNo},
       O::kDeclined,
       "another"},
      {"deleted before the write",
       true,
       Call::kOpenUnnamed,
       1,
       true,
       Change::kDelete,
       {A::kYes},
       O::kFinished,
       ""},
      {"deleted during the write",
       true,
       Call::kSyncData,
       1,
       true,
       Change::kDelete,
       {A::kYes},
       O::kFinished,
       ""},
      {"deleted at the commit",
       true,
       Call::kRename,
       2,
       true,
       Change::kDelete,
       {A::kYes},
       O::kFinished,
       ""},
      {"deleted before the look, without exchange",
       true,
       Call::kRename,
       1,
       false,
       Change::kDelete,
       {A::kYes},
       O::kFinished,
       ""},
  };
  const auto bytes = RandomBytes(5000, 40);
  for (const bool unnamed : {true, false}) {
    for (const Case& c : cases) {
      // A named text is made with openat: nothing to hook before it.
      if (!unnamed && c.call == Call::kOpenUnnamed) continue;
      SCOPED_TRACE(c.what + (unnamed ? " unnamed" : " named"));
      TempDir d;
      WriteFile(d / "data.txt", bytes);
      if (c.old_dump) WriteFile(d / "data.bin", "old dump");
      SystemCallFaults faults;
      if (!unnamed) WithoutUnnamedFiles(faults);
      if (!c.exchange) faults.Fail(Call::kRename, EINVAL, c.nth);
      faults.Before(c.call, c.nth, [&] {
        if (c.change == Change::kDelete) {
          ASSERT_EQ(::unlink((d / "data.bin").c_str()), 0);
          return;
        }
        if (c.change == Change::kWriteAnew) {
          DeleteAndWriteAnew(d / "data.bin", "another");
          return;
        }
        WriteFile(d / "other.tmp", "another");
        ASSERT_EQ(::rename((d / "other.tmp").c_str(), (d / "data.bin").c_str()), 0);
      });
      HeadlessWindow w = WindowFor(d, "data.txt");
      std::size_t asked = 0;
      w.on_message = [&](HeadlessWindow& shown, const Message& message) {
        if (message.buttons != MessageButtons::kYesNo) return;
        shown.settings.answer = c.answers.at(asked++);
      };
      EXPECT_EQ(ConvBinToText(w), c.outcome);
      EXPECT_EQ(asked, c.answers.size());
      EXPECT_EQ(ReadFile(d / "data.bin"), c.dump.empty() ? ReferenceDump(bytes, 2) : c.dump);
      EXPECT_EQ(d.Names(), (std::vector<std::string>{"data.bin", "data.txt"}));
      EXPECT_FALSE(w.converting);
      EXPECT_EQ(w.captions.back(), "コンバート");
    }
  }

  // A batch does not ask about the file that took the name: it is left as
  // it is, and the summary says why, and never that a link's file was
  // replaced. (A batch flushes its group of texts with one syncfs, then
  // renames them.)
  for (const bool linked : {false, true}) {
    for (const Call call : {Call::kSyncTexts, Call::kRename}) {
      SCOPED_TRACE(std::string(sys::CallName(call)) + (linked ? " through a link" : ""));
      TempDir d;
      const std::string dump = linked ? "target.bin" : "data.bin";
      WriteFile(d / "data.txt", bytes);
      WriteFile(d / dump, "old dump");
      if (linked) {
        ASSERT_EQ(::symlink("target.bin", (d / "data.bin").c_str()), 0);
      }
      WriteFile(d / "more.txt", "abc");
      SystemCallFaults faults;
      faults.Before(call, call == Call::kRename ? 2 : 1, [&] {
        WriteFile(d / "other.tmp", "another");
        ASSERT_EQ(::rename((d / "other.tmp").c_str(), (d / dump).c_str()), 0);
      });
      HeadlessWindow w({.directory = d.path(),
                        .selected = {"data.txt", "more.txt"},
                        .answer = MessageAnswer::kYesToAll});
      EXPECT_EQ(ConvBinToText(w), ConversionOutcome::kRefused);
      EXPECT_EQ(ReadFile(d / dump), "another");
      EXPECT_EQ(ReadFile(d / "more.bin"), "61 62 63\r\n");
      std::vector<std::string> names = {"data.bin", "data.txt", "more.bin", "more.txt"};
      if (linked) names.push_back("target.bin");
      EXPECT_EQ(d.Names(), names);
      ASSERT_FALSE(w.messages.empty());
      EXPECT_EQ(w.messages.back().prompt,
                "次のファイルは変換されませんでした。\r\n\r\n"
                "変換中に別のファイルが出力先ファイルの名前に置かれたため、上書きしませんでした"
                "（1 件）\r\n  data.txt");
    }
  }
}

// Through a FUSE view that finds its files by their path (bindfs), a file
// held open is whatever the path holds now: another program's file put in
// the dump's place below the view, renamed onto its name or written anew
// (where it may take the old dump's inode number), while the question is
// open or while the text is written, is still told apart and asked about
// again.
TEST_F(ConvBinToTextTest, AViewsDumpIsReplacedOnlyAsAgreed) {
  for (const bool anew : {false, true}) {
    for (const bool at_question : {true, false}) {
      SCOPED_TRACE(std::string(anew ? "written anew " : "renamed onto it ") +
                   (at_question ? "at the question" : "during the write"));
      TempDir under;
      TempDir view;
      const BindfsView mounted(under, view, "");
      if (!mounted.why_not().empty()) GTEST_SKIP() << mounted.why_not();
      WriteFile(under / "data.txt", RandomBytes(5000, 42));
      WriteFile(under / "data.bin", "old dump");
      const timespec old_times[2] = {{1577836800, 0}, {1577836800, 0}};  // 2020
      ASSERT_EQ(::utimensat(AT_FDCWD, (under / "data.bin").c_str(), old_times, 0), 0);
      const auto take = [&] {
        if (anew) {
          DeleteAndWriteAnew(under / "data.bin", "another");
          return;
        }
        WriteFile(under / "other.tmp", "another");
        ASSERT_EQ(::rename((under / "other.tmp").c_str(), (under / "data.bin").c_str()), 0);
      };
      SystemCallFaults faults;
      if (!at_question) faults.Before(Call::kSyncData, 1, take);
      HeadlessWindow w = WindowFor(view, "data.txt");
      std::size_t asked = 0;
      w.on_message = [&](HeadlessWindow& shown, const Message& message) {
        if (message.buttons != MessageButtons::kYesNo) return;
        if (at_question && asked == 0) take();
        shown.settings.answer = asked++ == 0 ? MessageAnswer::kYes : MessageAnswer::kNo;
      };
      EXPECT_EQ(ConvBinToText(w), ConversionOutcome::kDeclined);
      EXPECT_EQ(asked, 2u);
      EXPECT_EQ(ReadFile(under / "data.bin"), "another");
      EXPECT_EQ(under.Names(), (std::vector<std::string>{"data.bin", "data.txt"}));
    }
  }
}

// The question names what it would replace when that is not plainly the
// user's own file there: where a link leads, and another user's file's
// owner. Otherwise its text is the usual one.
TEST_F(ConvBinToTextTest, TheQuestionSaysWhatWouldBeReplaced) {
  struct Case {
    std::string what;
    std::function<void(const TempDir&)> make;  // makes data.bin
    std::string link_target;                   // for the question's notes
    std::string owner;
  };
  const bool root = ::geteuid() == 0;
  std::vector<Case> cases = {
      {"the user's own file", [](const TempDir& d) { WriteFile(d / "data.bin", "old"); }, "", ""},
      {"a link",
       [](const TempDir& d) {
         std::filesystem::create_directory(d / "real");
         WriteFile(d / "real/target.bin", "old");
         std::filesystem::create_symlink("real/target.bin", d / "data.bin");
       },
       "real/target.bin", ""},
  };
  if (root) {
    cases.push_back({"another user's file",
                     [](const TempDir& d) {
                       WriteFile(d / "data.bin", "old");
                       ASSERT_EQ(::chown((d / "data.bin").c_str(), 65534, 65534), 0);
                     },
                     "", "nobody"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    WriteFile(d / "data.txt", "abc");
    c.make(d);
    HeadlessWindow w = WindowFor(d, "data.txt", MessageAnswer::kNo);
    EXPECT_EQ(ConvBinToText(w), ConversionOutcome::kDeclined);
    ASSERT_EQ(w.messages.size(), 1u);
    const std::string link_target = c.link_target.empty() ? "" : d / c.link_target;
    EXPECT_EQ(w.messages[0].prompt, texts::OverwriteQuestion(d / "data.bin", link_target, c.owner));
  }
}

// What may stand in the destination's place. Anything but an ordinary file
// (directly or through a link) ends in the error report before the source
// is read, and a destination that is the source itself is refused; either
// way nothing changes.
TEST_F(ConvBinToTextTest, OnlyAnOrdinaryFileIsEverReplaced) {
  struct Case {
    std::string what;
    std::function<void(const TempDir&)> make;  // makes data.bin (and more)
    ConversionOutcome outcome;
    std::string message;  // the refusal or the error report
  };
  const auto make_socket = [](const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  };
  const auto link = [](const std::string& target, const std::string& path) {
    std::filesystem::create_symlink(target, path);
  };
  const bool root = ::geteuid() == 0;
  std::vector<Case> cases = {
      {"FIFO", [](const TempDir& d) { ::mkfifo((d / "data.bin").c_str(), 0644); },
       ConversionOutcome::kFailed, ErrorText(EEXIST)},
      {"socket", [&](const TempDir& d) { make_socket(d / "data.bin"); }, ConversionOutcome::kFailed,
       ErrorText(EEXIST)},
      {"directory", [](const TempDir& d) { std::filesystem::create_directory(d / "data.bin"); },
       ConversionOutcome::kFailed, ErrorText(EISDIR)},
      {"link to a FIFO elsewhere",
       [&](const TempDir& d) {
         std::filesystem::create_directory(d / "svc");
         ::mkfifo((d / "svc/pipe").c_str(), 0644);
         link("svc/pipe", d / "data.bin");
       },
       ConversionOutcome::kFailed, ErrorText(EEXIST)},
      {"link to a socket elsewhere",
       [&](const TempDir& d) {
         std::filesystem::create_directory(d / "svc");
         make_socket(d / "svc/daemon.sock");
         link("svc/daemon.sock", d / "data.bin");
       },
       ConversionOutcome::kFailed, ErrorText(EEXIST)},
      {"link to a device", [&](const TempDir& d) { link("/dev/null", d / "data.bin"); },
       ConversionOutcome::kFailed, ErrorText(EEXIST)},
      {"link to a directory", [&](const TempDir& d) { link("/", d / "data.bin"); },
       ConversionOutcome::kFailed, ErrorText(EISDIR)},
      {"dangling link", [&](const TempDir& d) { link("nowhere.bin", d / "data.bin"); },
       ConversionOutcome::kFailed, ErrorText(ENOENT)},
      {"looping link",
       [&](const TempDir& d) {
         link("other.bin", d / "data.bin");
         link("data.bin", d / "other.bin");
       },
       ConversionOutcome::kFailed, ErrorText(ELOOP)},
      {"link to a file with a trailing slash",
       [&](const TempDir& d) {
         WriteFile(d / "t.txt", "theirs");
         link("t.txt/", d / "data.bin");
       },
       ConversionOutcome::kFailed, ErrorText(ENOTDIR)},
      {"link to a file and dot-dot",
       [&](const TempDir& d) {
         WriteFile(d / "t.txt", "theirs");
         link("t.txt/../t.txt", d / "data.bin");
       },
       ConversionOutcome::kFailed, ErrorText(ENOTDIR)},
      {"link from the destination to the source",
       [&](const TempDir& d) { link("data.txt", d / "data.bin"); }, ConversionOutcome::kRefused,
       kSameFile},
      {"hard link of the source",
       [](const TempDir& d) { ::link((d / "data.txt").c_str(), (d / "data.bin").c_str()); },
       ConversionOutcome::kRefused, kSameFile},
  };
  if (root) {
    cases.push_back({"device node",
                     [](const TempDir& d) {
                       ::mknod((d / "data.bin").c_str(), S_IFCHR | 0666, ::makedev(1, 3));
                     },
                     ConversionOutcome::kFailed, ErrorText(EEXIST)});
  }
  // What a case's directory holds, entry by entry: type, link text, bytes.
  const auto snapshot = [](const TempDir& d) {
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(d.path())) {
      const auto status = entry.symlink_status();
      std::string line =
          entry.path().string() + " " + std::to_string(static_cast<int>(status.type()));
      if (std::filesystem::is_symlink(status)) {
        line += " -> " + std::filesystem::read_symlink(entry.path()).string();
      } else if (std::filesystem::is_regular_file(status)) {
        line += " " + ReadFile(entry.path().string());
      }
      entries.push_back(line);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    WriteFile(d / "data.txt", RandomBytes(64, 3));
    c.make(d);
    const auto before = snapshot(d);
    HeadlessWindow w = WindowFor(d, "data.txt");
    SystemCallFaults faults;
    EXPECT_EQ(ConvBinToText(w), c.outcome);
    EXPECT_EQ(faults.Count(Call::kRead), 0);
    ASSERT_FALSE(w.messages.empty());
    EXPECT_EQ(w.messages.back().prompt, c.message);
    // No overwrite question was asked first.
    EXPECT_EQ(w.messages.size(), 1u);
    if (c.outcome == ConversionOutcome::kRefused) {
      EXPECT_EQ(w.messages.back().icon, MessageIcon::kInformation);
      EXPECT_TRUE(w.statuses.empty());
    }
    EXPECT_EQ(snapshot(d), before);
  }

  // The source through a link to its own destination.
  TempDir d;
  const auto bytes = RandomBytes(64, 4);
  WriteFile(d / "rom.bin", bytes);
  std::filesystem::create_symlink("rom.bin", d / "rom");
  HeadlessWindow w = WindowFor(d, "rom");
  EXPECT_EQ(ConvBinToText(w), ConversionOutcome::kRefused);
  ASSERT_EQ(w.messages.size(), 1u);
  EXPECT_EQ(w.messages[0].prompt, kSameFile);
  EXPECT_EQ(ReadFile(d / "rom.bin"), std::string(bytes.begin(), bytes.end()));
}

// Whether a file is there, and so whether the user is asked, is decided by
// the same walk of the path as the replacement itself: a path the kernel
// would refuse (too many links on the whole way, too long) is refused as an
// error before anything is read, never taken for a free name; one it would
// follow leads to the question.
TEST_F(ConvBinToTextTest, AnExistingFileIsNeverReplacedUnasked) {
  // report.bin -> .c/l1 -> ... -> .c/l39 -> r/passwd, with .c/r a link to
  // another folder: 41 links on the whole way, one more than the kernel
  // follows, though only 40 lead to the last name.
  const auto plant = [](const TempDir& d, int chain) {
    std::filesystem::create_directories(d / ".c");
    std::filesystem::create_directories(d / "victim");
    WriteFile(d / "victim/passwd", "precious");
    std::filesystem::create_symlink(d / "victim", d / ".c/r");
    const auto name = [](int k) {
      std::string link = "l";
      return link.append(std::to_string(k));
    };
    for (int k = 1; k < chain; ++k) {
      std::filesystem::create_symlink(name(k + 1), d / (".c/" + name(k)));
    }
    std::filesystem::create_symlink("r/passwd", d / (".c/" + name(chain)));
    std::filesystem::create_symlink(".c/l1", d / "report.bin");
    WriteFile(d / "report.txt", "abc");
  };
  {
    TempDir d;
    plant(d, 39);
    struct stat info {};
    ASSERT_NE(::stat((d / "report.bin").c_str(), &info), 0);
    ASSERT_EQ(errno, ELOOP);  // the kernel gives up here too
    HeadlessWindow w = WindowFor(d, "report.txt", MessageAnswer::kNo);
    SystemCallFaults faults;
    EXPECT_EQ(ConvBinToText(w), ConversionOutcome::kFailed);
    ExpectErrorReport(w, ErrorText(ELOOP));
    EXPECT_EQ(w.messages.size(), 1u);
    EXPECT_EQ(faults.Count(Call::kRead), 0);
    EXPECT_EQ(ReadFile(d / "victim/passwd"), "precious");
  }
  {
    TempDir d;
    plant(d, 38);  // 40 links: followed, and asked about
    HeadlessWindow w = WindowFor(d, "report.txt", MessageAnswer::kNo);
    EXPECT_EQ(ConvBinToText(w), ConversionOutcome::kDeclined);
    ASSERT_EQ(w.messages.size(), 1u);
    EXPECT_EQ(w.messages[0].title, "上書き確認");
    EXPECT_EQ(ReadFile(d / "victim/passwd"), "precious");
  }
  {
    // A folder whose path is 4092 bytes long: "a" fits PATH_MAX, "a.bin"
    // does not. Made and checked relative to directory descriptors.
    TempDir d;
    std::string deep = d.path();
    while (deep.size() + 201 < 4092) deep += "/" + std::string(200, 'd');
    deep += "/" + std::string(4092 - deep.size() - 1, 'e');
    ASSERT_EQ(deep.size(), 4092u);
    int at = ::open(d.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (std::size_t start = d.path().size() + 1; start < deep.size();) {
      std::size_t end = deep.find('/', start);
      if (end == std::string::npos) end = deep.size();
      const std::string part = deep.substr(start, end - start);
      ASSERT_EQ(::mkdirat(at, part.c_str(), 0755), 0);
      const int next = ::openat(at, part.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      ::close(at);
      at = next;
      start = end + 1;
    }
    for (const char* name : {"a", "a.bin", "b"}) {
      const int fd = ::openat(at, name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      ASSERT_EQ(::write(fd, "xyz", 3), 3);
      ::close(fd);
    }
    // Alone, and in a batch, which looks its names up in its folder.
    for (const std::vector<std::string>& selected :
         {std::vector<std::string>{"a"}, std::vector<std::string>{"a", "b"}}) {
      SCOPED_TRACE(selected.size());
      HeadlessWindow w({.directory = deep, .selected = selected, .answer = MessageAnswer::kNo});
      EXPECT_EQ(ConvBinToText(w), ConversionOutcome::kFailed);
      if (selected.size() == 1) {
        ExpectErrorReport(w, ErrorText(ENAMETOOLONG));
        EXPECT_EQ(w.messages.size(), 1u);
      }
      char kept[4] = {};
      const int fd = ::openat(at, "a.bin", O_RDONLY | O_CLOEXEC);
      EXPECT_EQ(::read(fd, kept, 3), 3);
      ::close(fd);
      EXPECT_STREQ(kept, "xyz");
      EXPECT_NE(::faccessat(at, "b.bin", F_OK, 0), 0);
    }
    ::close(at);
  }
}

// In a sticky world-writable directory a link is followed only when it
// belongs to the user or to the directory's owner, as the kernel's
// protected_symlinks rule says, whatever the machine's setting.
TEST_F(ConvBinToTextTest, APlantedLinkInAStickyDirectoryIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the link another owner";
  constexpr uid_t kNobody = 65534;
  ASSERT_EQ(::chmod(dir.path().c_str(), 01777), 0);
  std::filesystem::create_directory(dir / "victim");
  WriteFile(dir / "victim/passwd", "precious");
  WriteFile(dir / "report.txt", "abc");
  std::filesystem::create_symlink(dir / "victim/passwd", dir / "report.bin");
  ASSERT_EQ(::lchown((dir / "report.bin").c_str(), kNobody, kNobody), 0);
  {
    SystemCallFaults faults;
    EXPECT_EQ(Convert("report.txt"), ConversionOutcome::kFailed);
    ExpectErrorReport(window, ErrorText(EACCES));
    EXPECT_EQ(faults.Count(Call::kRead), 0);
  }
  EXPECT_EQ(ReadFile(dir / "victim/passwd"), "precious");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "report.bin"));

  // Nor is one planted as the source: its target would be read.
  std::filesystem::create_symlink(dir / "victim/passwd", dir / "leak.txt");
  ASSERT_EQ(::lchown((dir / "leak.txt").c_str(), kNobody, kNobody), 0);
  window = WindowFor(dir, "");
  EXPECT_EQ(Convert("leak.txt"), ConversionOutcome::kFailed);
  ExpectErrorReport(window, ErrorText(EACCES));
  EXPECT_FALSE(std::filesystem::exists(dir / "leak.bin"));

  // The user's own link is followed.
  ASSERT_EQ(::lchown((dir / "report.bin").c_str(), 0, 0), 0);
  window = WindowFor(dir, "");
  EXPECT_EQ(Convert("report.txt"), ConversionOutcome::kFinished);
  EXPECT_EQ(ReadFile(dir / "victim/passwd"), "61 62 63\r\n");
}

TEST_F(ConvBinToTextTest, AReplacedDumpKeepsItsOwnerGroupAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the dump another owner";
  constexpr uid_t kNobody = 65534;
  WriteFile(dir / "data.txt", "abc");
  WriteFile(dir / "data.bin", "old");
  ASSERT_EQ(::chown((dir / "data.bin").c_str(), kNobody, kNobody), 0);
  ASSERT_EQ(::chmod((dir / "data.bin").c_str(), 0604), 0);
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    SystemCallFaults faults;
    if (!unnamed) WithoutUnnamedFiles(faults);
    window = WindowFor(dir, "data.txt");
    EXPECT_EQ(ConvBinToText(window), ConversionOutcome::kFinished);
    struct stat info {};
    ASSERT_EQ(::stat((dir / "data.bin").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kNobody);
    EXPECT_EQ(info.st_gid, kNobody);
    EXPECT_EQ(info.st_mode & 07777, 0604u);
    EXPECT_EQ(ReadFile(dir / "data.bin"), "61 62 63\r\n");
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"data.bin", "data.txt"}));
  }
}

// An append-only or immutable dump, or one in an append-only directory,
// cannot be renamed over: said before the work, and nothing is left behind.
TEST_F(ConvBinToTextTest, AnAppendOnlyDumpOrDirectoryIsReportedBeforeReading) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to set file attributes";
  for (const std::string what : {"+a data.bin", "+i data.bin", "+a ."}) {
    SCOPED_TRACE(what);
    TempDir d;
    WriteFile(d / "data.txt", "abc");
    WriteFile(d / "data.bin", "old");
    const std::string attribute = what.substr(0, 2);
    const std::string target = d / what.substr(3);
    std::string chattr = "chattr " + attribute;
    chattr += " '" + target + "' 2>/dev/null";
    if (std::system(chattr.c_str()) != 0) {
      GTEST_SKIP() << "chattr " << attribute << " is not supported here";
    }
    HeadlessWindow w = WindowFor(d, "data.txt");
    SystemCallFaults faults;
    EXPECT_EQ(ConvBinToText(w), ConversionOutcome::kFailed);
    std::system(("chattr -a -i '" + target + "'").c_str());
    ASSERT_FALSE(w.messages.empty());
    EXPECT_EQ(w.messages.back().prompt, ErrorText(EPERM));
    EXPECT_EQ(faults.Count(Call::kRead), 0);
    EXPECT_EQ(ReadFile(d / "data.bin"), "old");
    EXPECT_EQ(d.Names(), (std::vector<std::string>{"data.bin", "data.txt"}));
  }
}

// Reported before anything is read: a destination whose name is too long,
// and one that is a directory.
TEST_F(ConvBinToTextTest, WhatCanNeverBeWrittenIsReportedBeforeReading) {
  struct Case {
    std::string what;
    std::string source;
    std::function<void(const TempDir&)> make;
    int option;
    int error;
  };
  // ".bin" in place of ".t" makes the name one byte too long.
  const std::string long_name = std::string(253, 'n') + ".t";
  const std::vector<Case> cases = {
      {"name too long", long_name, [&](const TempDir& d) { WriteFile(d / long_name, "abc"); }, 2,
       ENAMETOOLONG},
      {"directory in the dump's place", "data.txt",
       [](const TempDir& d) {
         WriteFile(d / "data.txt", "abc");
         std::filesystem::create_directory(d / "data.bin");
         WriteFile(d / "data.bin/inside", "kept");
       },
       2, EISDIR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    c.make(d);
    const auto names = d.Names();
    HeadlessWindow w = WindowFor(d, c.source);
    w.settings.option = c.option;
    SystemCallFaults faults;
    EXPECT_EQ(ConvBinToText(w), ConversionOutcome::kFailed);
    ExpectErrorReport(w, ErrorText(c.error));
    EXPECT_EQ(faults.Count(Call::kRead), 0);
    EXPECT_EQ(d.Names(), names);
  }
}

// The one size limit left is the size type's: a source whose dump would
// pass 64 bits is refused before a byte is read. tmpfs holds sparse files
// that long; a file system that cannot skips.
TEST_F(ConvBinToTextTest, ADumpPastSixtyFourBitsIsRefusedBeforeReading) {
  std::string pattern = "/dev/shm/hexloom-test-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) GTEST_SKIP() << "no /dev/shm to make a folder in";
  const std::string folder = pattern;
  const std::string source = folder + "/huge.img";
  // The largest source whose one-line dump fits is 3074457345618258602 bytes.
  WriteFile(source, "");
  if (::truncate(source.c_str(), off_t{3074457345618258603}) != 0) {
    std::filesystem::remove_all(folder);
    GTEST_SKIP() << "/dev/shm holds no file of 2^61.4 bytes: " << std::strerror(errno);
  }
  HeadlessWindow w({.directory = folder, .selected = {"huge.img"}, .option = 0});
  SystemCallFaults faults;
  EXPECT_EQ(ConvBinToText(w), ConversionOutcome::kFailed);
  ExpectErrorReport(w, ErrorText(EOVERFLOW));
  EXPECT_EQ(faults.Count(Call::kRead), 0);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::filesystem::remove_all(folder);
  EXPECT_EQ(names, std::vector<std::string>{"huge.img"});
}

// The text's whole size is taken on the disk before it is written: a dump
// past the largest file ext4 holds (16 TiB) is the error 27 before a byte is
// read or written. Other file systems would try to find the room (XFS holds
// 8 EiB), which a shared disk must not be put through: they skip.
TEST_F(ConvBinToTextTest, ADumpPastTheLargestFileIsRefusedBeforeReading) {
  constexpr long kExt4 = 0xEF53;
  struct statfs disk {};
  ASSERT_EQ(::statfs(dir.path().c_str(), &disk), 0);
  if (disk.f_type != kExt4) GTEST_SKIP() << "the temporary folder is not on ext4";
  WriteFile(dir / "huge.img", "");
  ASSERT_EQ(::truncate((dir / "huge.img").c_str(), off_t{6} << 40), 0);  // 6 TiB, sparse
  WriteFile(dir / "huge.bin", "old dump");
  SystemCallFaults faults;
  EXPECT_EQ(Convert("huge.img"), ConversionOutcome::kFailed);
  ExpectErrorReport(window, ErrorText(EFBIG));
  EXPECT_EQ(faults.Count(Call::kRead), 0);
  EXPECT_EQ(faults.Count(Call::kWrite), 0);
  EXPECT_EQ(ReadFile(dir / "huge.bin"), "old dump");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"huge.bin", "huge.img"}));
}

// Where the file system cannot take the room first, the text is written as
// it always was.
TEST_F(ConvBinToTextTest, AFileSystemThatCannotReserveStillGetsItsDump) {
  const auto bytes = RandomBytes(3 << 20, 21);
  WriteFile(dir / "data.dat", bytes);
  for (const int error : {EOPNOTSUPP, ENOSYS}) {
    SCOPED_TRACE(error);
    SystemCallFaults faults;
    faults.Fail(Call::kReserve, error, SystemCallFaults::kEvery);
    HeadlessWindow w = WindowFor(dir, "data.dat");
    EXPECT_EQ(ConvBinToText(w), ConversionOutcome::kFinished);
    EXPECT_EQ(faults.Count(Call::kReserve), 1);
    EXPECT_EQ(ReadFile(dir / "data.bin"), ReferenceDump(bytes, 2));
  }
}

TEST_F(ConvBinToTextTest, AWriteThatFailsHalfWayLeavesTheOldDestination) {
  // A real partial write: the file size limit stops it part of the way, at
  // the end or, for a larger source, while the rest is still being encoded,
  // which then goes no further.
  struct Case {
    std::size_t length;
    rlim_t limit;
  };
  for (const Case& c : {Case{300000, 100000}, Case{6000000, 10 << 20}}) {
    SCOPED_TRACE(c.length);
    TempDir d;
    WriteFile(d / "data.txt", RandomBytes(c.length, 2));
    WriteFile(d / "data.bin", "old text");
    HeadlessWindow w = WindowFor(d, "data.txt");
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    rlimit limit = old_limit;
    limit.rlim_cur = c.limit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    ConvBinToText(w);
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    ExpectErrorReport(w, ErrorText(EFBIG));
    EXPECT_EQ(ReadFile(d / "data.bin"), "old text");
    EXPECT_EQ(d.Names(), (std::vector<std::string>{"data.bin", "data.txt"}));
  }
}

// Permissions do not hold for root, so where the tests run as root the job
// runs as an ordinary user, in a child process. Each case ends in the error
// report with its code, before the source is read where that is said, and
// leaves the files as they were.
TEST_F(ConvBinToTextTest, WhatTheUserMayNotDoIsAnErrorReport) {
  // The child runs a conversion, with its thread: it must start afresh.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    std::string what;
    std::string folder;  // below the test's directory
    std::function<void(const std::string&)> make;
    int error;
    bool before_reading;
    bool needs_root;  // to make the dump of another user
  };
  const std::vector<Case> cases = {
      {"read-only dump", "plain",
       [](const std::string& f) {
         ASSERT_EQ(::chmod(f.c_str(), 0777), 0);
         WriteFile(f + "/data.txt", "abc");
         WriteFile(f + "/data.bin", "old text");
         ASSERT_EQ(::chmod((f + "/data.bin").c_str(), 0444), 0);
       },
       EACCES, true, false},
      {"directory not writable", "locked",
       [](const std::string& f) {
         WriteFile(f + "/data.txt", "abc");
         ASSERT_EQ(::chmod(f.c_str(), 0555), 0);
       },
       EACCES, true, false},
      {"another user's dump in a sticky directory", "shared",
       [](const std::string& f) {
         WriteFile(f + "/data.txt", "abc");
         WriteFile(f + "/data.bin", "old text");
         ASSERT_EQ(::chmod((f + "/data.bin").c_str(), 0666), 0);
         ASSERT_EQ(::chmod(f.c_str(), 01777), 0);
       },
       EPERM, true, true},
      {"unreadable source", "secret",
       [](const std::string& f) {
         ASSERT_EQ(::chmod(f.c_str(), 0777), 0);
         WriteFile(f + "/data.txt", "abc");
         ASSERT_EQ(::chmod((f + "/data.txt").c_str(), 0), 0);
       },
       EACCES, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && ::geteuid() != 0) {
      std::printf("SKIP %s: needs root to make another user's dump\n", c.what.c_str());
      continue;
    }
    const std::string folder = dir / c.folder;
    std::filesystem::create_directory(folder);
    c.make(folder);
    const std::string dump_before = ReadFile(folder + "/data.bin");
    HeadlessWindow w(
        {.directory = folder, .selected = {"data.txt"}, .answer = MessageAnswer::kYes});
    EXPECT_EXIT(
        {
          if (::geteuid() == 0) {
            constexpr uid_t kNobody = 65534;
            if (::chmod(dir.path().c_str(), 0777) != 0 || ::setgid(kNobody) != 0 ||
                ::setuid(kNobody) != 0) {
              std::_Exit(2);
            }
          }
          SystemCallFaults faults;
          ConvBinToText(w);
          const bool reported = !w.messages.empty() &&
                                w.messages.back().prompt == ErrorText(c.error) &&
                                w.status() == "エラーで終了";
          const bool read = faults.Count(Call::kRead) > 0;
          std::_Exit(reported && !(c.before_reading && read) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadFile(folder + "/data.bin"), dump_before);
  }
}

TEST_F(ConvBinToTextTest, RunningOutOfMemoryIsAnErrorReportNotACrash) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's shadow memory needs more address space than the limit leaves";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  WriteFile(dir / "data.txt", RandomBytes(64 << 20, 3));
  window.settings.selected = {"data.txt"};
  EXPECT_EXIT(
      {
        // Room for the program and its threads, not for a part's buffer
        // (about 80 MiB of address space, whatever the source's size).
        std::size_t in_use = 0;
        {
          std::ifstream status("/proc/self/status");
          for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmSize:", 0) == 0) in_use = std::stoul(line.substr(7)) << 10;
          }
        }
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = in_use + (std::size_t{48} << 20);
        ::setrlimit(RLIMIT_AS, &limit);
        ConvBinToText(window);
        const bool reported = window.messages.size() == 1 &&
                              window.messages[0].prompt == ErrorText(ENOMEM) &&
                              window.status() == "エラーで終了";
        std::_Exit(reported ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"data.txt"});
}

// Several files selected: converted one after another in the list's order,
// each flushed before it takes its name, the directory once at the end;
// refusals and errors recorded, not boxed, and the batch goes on; one
// summary at the end, grouped by reason. A file's first look is taken with
// the last file's text: its failure is still its own.
TEST_F(ConvBinToTextTest, ABatchConvertsEveryFileAndSumsUpTheRest) {
  std::vector<std::vector<std::uint8_t>> bytes;
  for (std::uint32_t k = 0; k < 4; ++k) {
    bytes.push_back(RandomBytes(300000 + k, 20 + k));
    WriteFile(dir / Numbered("f", k, ".dat"), bytes.back());
  }
  WriteFile(dir / "old.bin", "a dump");
  WriteFile(dir / "empty.txt", "");
  WriteFile(dir / "odd.txt", "abc");
  std::filesystem::create_directory(dir / "odd.bin");
  window.settings.selected = {"f0.dat",    "old.bin", "f1.dat", "odd.txt",
                              "empty.txt", "f2.dat",  "f3.dat"};
  SystemCallFaults faults;
  faults.Before(Call::kRead, SystemCallFaults::kEvery,
                [] { std::this_thread::sleep_for(std::chrono::milliseconds(15)); });
  EXPECT_EQ(ConvBinToText(window), ConversionOutcome::kFailed);
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    EXPECT_EQ(ReadFile(dir / Numbered("f", k, ".bin")), ReferenceDump(bytes[k], 2)) << k;
  }
  EXPECT_EQ(faults.Count(Call::kSyncDirectory), 1);
  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(window.messages[0].prompt,
            "次のファイルは変換されませんでした。\r\n\r\n"
            "拡張子が bin のファイルは利用できません（1 件）\r\n  old.bin\r\n\r\n" +
                ErrorText(EISDIR) +
                "（1 件）\r\n  odd.txt\r\n\r\n"
                "ファイルが存在しません（1 件）\r\n  empty.txt");
  EXPECT_EQ(window.messages[0].icon, MessageIcon::kInformation);
  EXPECT_EQ(window.status(), "エラーで終了");
  EXPECT_EQ(window.captions, (std::vector<std::string>{"中止", "コンバート"}));
  EXPECT_FALSE(window.converting);
  EXPECT_EQ(window.refreshes, 1);
  // Progress names the file and its place in the batch.
  bool named = false;
  for (const std::string& status : window.statuses) {
    named = named || status.rfind("6/7 f2.dat ", 0) == 0;
  }
  EXPECT_TRUE(named);
}

// The question of a batch has four answers; Yes to All and No to All stand
// for the rest of it. A single file keeps its Yes and No.
TEST_F(ConvBinToTextTest, ABatchAsksWithAnswersForAll) {
  struct Case {
    std::string what;
    std::vector<MessageAnswer> answers;
    std::vector<bool> replaced;  // a.bin, b.bin, c.bin
    std::size_t questions;
  };
  const std::vector<Case> cases = {
      {"yes to all", {MessageAnswer::kYesToAll}, {true, true, true}, 1},
      {"no to all", {MessageAnswer::kNoToAll}, {false, false, false}, 1},
      {"yes, then no to all",
       {MessageAnswer::kYes, MessageAnswer::kNoToAll},
       {true, false, false},
       2},
      {"one by one",
       {MessageAnswer::kNo, MessageAnswer::kYes, MessageAnswer::kNo},
       {false, true, false},
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    for (const char* name : {"a", "b", "c"}) {
      WriteFile(d / (std::string(name) + ".txt"), "xyz");
      WriteFile(d / (std::string(name) + ".bin"), "old");
    }
    HeadlessWindow w({.directory = d.path(), .selected = {"a.txt", "b.txt", "c.txt"}});
    std::size_t asked = 0;
    w.on_message = [&](HeadlessWindow& shown, const Message& message) {
      if (message.buttons == MessageButtons::kOk) return;
      EXPECT_EQ(message.buttons, MessageButtons::kYesNoToAll);
      EXPECT_TRUE(message.second_button_default);
      shown.settings.answer = c.answers.at(asked++);
    };
    ConvBinToText(w);
    EXPECT_EQ(asked, c.questions);
    const char* names[] = {"a.bin", "b.bin", "c.bin"};
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(ReadFile(d / names[k]), c.replaced[k] ? "78 79 7A\r\n" : "old") << names[k];
    }
    const bool all = c.replaced == std::vector<bool>{true, true, true};
    EXPECT_EQ(w.status(), all ? "終了" : "エラーで終了");
    if (!all) {
      EXPECT_NE(w.messages.back().prompt.find("上書きしませんでした"), std::string::npos);
    }
  }
}

// An answer for all stands for what its question showed. After "全てはい"
// about the user's own stale dump, a dump that is a link to another file is
// still asked about on its own, with its note; one replaced through a link
// is named in the summary. After "全ていいえ" nothing is replaced.
TEST_F(ConvBinToTextTest, AnAnswerForAllCoversOnlyWhatItsQuestionShowed) {
  struct Case {
    std::string what;
    std::vector<MessageAnswer> answers;
    bool target_replaced;
    bool c_replaced;
  };
  const std::vector<Case> cases = {
      {"yes to all, then no to the link",
       {MessageAnswer::kYesToAll, MessageAnswer::kNo},
       false,
       true},
      {"yes to all, then yes to the link",
       {MessageAnswer::kYesToAll, MessageAnswer::kYes},
       true,
       true},
      {"yes to all, then no to all at the link",
       {MessageAnswer::kYesToAll, MessageAnswer::kNoToAll},
       false,
       false},
      {"no to all", {MessageAnswer::kNoToAll}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    std::filesystem::create_directory(d / "victim");
    WriteFile(d / "victim/important.txt", "precious");
    for (const char* name : {"a", "b", "c"}) WriteFile(d / (std::string(name) + ".txt"), "xyz");
    WriteFile(d / "a.bin", "old");
    std::filesystem::create_symlink("victim/important.txt", d / "b.bin");
    WriteFile(d / "c.bin", "old");
    HeadlessWindow w({.directory = d.path(), .selected = {"a.txt", "b.txt", "c.txt"}});
    std::vector<std::string> questions;
    w.on_message = [&](HeadlessWindow& shown, const Message& message) {
      if (message.buttons == MessageButtons::kOk) return;
      EXPECT_EQ(message.buttons, MessageButtons::kYesNoToAll);
      shown.settings.answer = c.answers.at(questions.size());
      questions.push_back(message.prompt);
    };
    ConvBinToText(w);
    ASSERT_EQ(questions.size(), c.answers.size());
    const std::string note = "（リンク先: " + (d / "victim/important.txt") + "）";
    if (questions.size() > 1) {
      EXPECT_EQ(questions[1], texts::OverwriteQuestion(d / "b.bin", d / "victim/important.txt"));
    }
    const std::string dump = "78 79 7A\r\n";
    EXPECT_EQ(ReadFile(d / "victim/important.txt"), c.target_replaced ? dump : "precious");
    EXPECT_EQ(ReadFile(d / "c.bin"), c.c_replaced ? dump : "old");
    const std::string summary =
        w.messages.empty() || w.messages.back().buttons != MessageButtons::kOk
            ? std::string()
            : w.messages.back().prompt;
    const std::string named =
        "次の出力先はリンクで、リンク先のファイルを置き換えました。（1 件）\r\n  " + (d / "b.bin") +
        note;
    EXPECT_EQ(summary.find(named) != std::string::npos, c.target_replaced) << summary;
  }
}

// "中止" in a batch stops the file being converted, which is not written,
// and the rest; the dumps already finished stay, and the summary lists what
// was not converted.
TEST_F(ConvBinToTextTest, AnAbortStopsTheBatchAndKeepsWhatFinished) {
  for (const char* name : {"a", "b", "c", "d"}) {
    WriteFile(dir / (std::string(name) + ".dat"), RandomBytes(2 << 20, 30));
  }
  window.settings.selected = {"a.dat", "b.dat", "c.dat", "d.dat"};
  SystemCallFaults faults;
  faults.Before(Call::kRead, SystemCallFaults::kEvery,
                [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
  window.on_pump = [](HeadlessWindow& w) {
    if (w.status().rfind("2/4 ", 0) == 0) w.converting = false;
  };
  EXPECT_EQ(ConvBinToText(window), ConversionOutcome::kAborted);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"a.bin", "a.dat", "b.dat", "c.dat", "d.dat"}));
  EXPECT_EQ(window.status(), "ユーザーからの中止");
  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(window.messages[0].prompt,
            "次のファイルは変換されませんでした。\r\n\r\n"
            "ユーザーからの中止（3 件）\r\n  b.dat\r\n  c.dat\r\n  d.dat");
}

// A stall while the next file is first looked at (its source on a share
// that stopped answering): 中止 or closing the window ends the batch at
// once; the file whose text was written is dropped with it, and the next
// one is not asked about.
TEST_F(ConvBinToTextTest, AStallAtTheNextFilesFirstLookCanBeStopped) {
  for (const bool closing : {false, true}) {
    SCOPED_TRACE(closing ? "closing" : "中止");
    TempDir d;
    WriteFile(d / "a.dat", "ab");
    WriteFile(d / "b.dat", "cd");
    WriteFile(d / "b.bin", "old");
    Stall stall;
    bool stalled_at_return = false;
    std::vector<std::string> names;
    {
      SystemCallFaults faults;
      std::atomic<bool> written = false;
      faults.Before(Call::kWrite, SystemCallFaults::kEvery, [&] { written = true; });
      // The first open after a text was written is the next file's source.
      faults.Before(Call::kOpen, SystemCallFaults::kEvery, [&] {
        if (written.exchange(false)) stall.Wait();
      });
      HeadlessWindow w({.directory = d.path(),
                        .selected = {"a.dat", "b.dat"},
                        .answer = MessageAnswer::kYesToAll});
      w.on_pump = StopOnceStalled(stall, closing);
      EXPECT_EQ(ConvBinToText(w), ConversionOutcome::kAborted);
      stalled_at_return = stall.stalled();
      stall.Release();
      for (const Message& m : w.messages) names.push_back(m.prompt);
      if (!closing) {
        EXPECT_EQ(w.status(), "ユーザーからの中止");
      }
    }
    EXPECT_TRUE(stalled_at_return);
    EXPECT_EQ(names, closing ? std::vector<std::string>{}
                             : std::vector<std::string>{
                                   "次のファイルは変換されませんでした。\r\n\r\n"
                                   "ユーザーからの中止（2 件）\r\n  a.dat\r\n  b.dat"});
    EXPECT_EQ(ReadFile(d / "b.bin"), "old");
    EXPECT_EQ(d.Names(), (std::vector<std::string>{"a.dat", "b.bin", "b.dat"}));
  }
}

// A batch converts what was selected where it began, in the layout chosen
// then, whatever the window's lists and layout do meanwhile.
TEST_F(ConvBinToTextTest, ABatchHoldsToTheFolderAndLayoutItBeganWith) {
  std::filesystem::create_directories(dir / "a");
  std::filesystem::create_directories(dir / "b");
  const auto first = RandomBytes(1 << 20, 41);
  WriteFile(dir / "a/f1.dat", first);
  WriteFile(dir / "a/f2.dat", "ab");
  WriteFile(dir / "b/f2.dat", "cd");
  window.settings.directory = dir / "a";
  window.settings.selected = {"f1.dat", "f2.dat"};
  SystemCallFaults faults;
  faults.Before(Call::kRead, SystemCallFaults::kEvery,
                [] { std::this_thread::sleep_for(std::chrono::milliseconds(5)); });
  window.on_pump = [&](HeadlessWindow& w) {
    w.settings.directory = dir / "b";
    w.settings.option = 0;
  };
  EXPECT_EQ(ConvBinToText(window), ConversionOutcome::kFinished);
  EXPECT_EQ(ReadFile(dir / "a/f1.bin"), ReferenceDump(first, 2));
  EXPECT_EQ(ReadFile(dir / "a/f2.bin"), "61 62\r\n");
  EXPECT_EQ(dir.Names("b"), std::vector<std::string>{"f2.dat"});
}

// A batch's folder is the one its path led to when it began: renamed
// meanwhile, with another folder put in its place, it still gets the dumps
// of its files, and the other folder is not touched.
TEST_F(ConvBinToTextTest, ABatchHoldsToItsFolderWhereverItGoes) {
  std::filesystem::create_directories(dir / "a");
  const auto first = RandomBytes(1 << 20, 42);
  WriteFile(dir / "a/f1.dat", first);
  WriteFile(dir / "a/f2.dat", "ab");
  window.settings.directory = dir / "a";
  window.settings.selected = {"f1.dat", "f2.dat"};
  SystemCallFaults faults;
  // Once the batch has walked its folder and reads its first file.
  faults.Before(Call::kRead, 1, [&] {
    std::filesystem::rename(dir / "a", dir / "moved");
    std::filesystem::create_directories(dir / "a");
    WriteFile(dir / "a/f2.dat", "cd");
  });
  EXPECT_EQ(ConvBinToText(window), ConversionOutcome::kFinished);
  EXPECT_EQ(ReadFile(dir / "moved/f1.bin"), ReferenceDump(first, 2));
  EXPECT_EQ(ReadFile(dir / "moved/f2.bin"), "61 62\r\n");
  EXPECT_EQ(dir.Names("a"), std::vector<std::string>{"f2.dat"});
}

// Two sources whose dumps share a name ("a.dat", "a.txt"), or one source
// named twice: the second is refused as the batch's own dump, whatever the
// answer, and asked about no more than the first; the first one's dump
// stays. Also where the first one's text fills its group, which is then
// committed before the second file's turn.
TEST_F(ConvBinToTextTest, ABatchNeverReplacesADumpItMade) {
  struct Case {
    const char* what;
    std::size_t fillers;  // small files before "a.dat"
    std::size_t size;     // of "a.dat"
    std::string second;
    bool old_dump;
    MessageAnswer answer;
  };
  constexpr std::size_t kFillsGroup = 400000;  // a text past a group's bytes
  const Case cases[] = {
      {"waiting, yes to all", 0, 2, "a.txt", true, MessageAnswer::kYesToAll},
      {"waiting, yes", 0, 2, "a.txt", true, MessageAnswer::kYes},
      {"waiting, named twice", 0, 2, "a.dat", true, MessageAnswer::kYes},
      {"group full of bytes, yes to all", 0, kFillsGroup, "a.txt", true, MessageAnswer::kYesToAll},
      {"group full of bytes, yes", 0, kFillsGroup, "a.txt", true, MessageAnswer::kYes},
      {"group full of bytes, no old dump", 0, kFillsGroup, "a.txt", false, MessageAnswer::kNo},
      {"group full of bytes, named twice", 0, kFillsGroup, "a.dat", false, MessageAnswer::kNo},
      {"group full of files, yes", 63, 2, "a.txt", true, MessageAnswer::kYes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    std::vector<std::string> selected;
    for (std::size_t k = 0; k < c.fillers; ++k) {
      selected.push_back(Numbered("f", k, ".dat"));
      WriteFile(d / selected.back(), "ab");
    }
    const auto first = RandomBytes(c.size, 51);
    WriteFile(d / "a.dat", first);
    WriteFile(d / "a.txt", "cd");
    if (c.old_dump) WriteFile(d / "a.bin", "old");
    selected.push_back("a.dat");
    selected.push_back(c.second);
    HeadlessWindow w({.directory = d.path(), .selected = selected, .answer = c.answer});
    EXPECT_EQ(ConvBinToText(w), ConversionOutcome::kRefused);
    EXPECT_EQ(ReadFile(d / "a.bin"), ReferenceDump(first, 2));
    EXPECT_EQ(w.messages.size(), c.old_dump ? 2u : 1u);  // the question, the summary
    if (w.messages.empty()) continue;
    EXPECT_EQ(w.messages.back().prompt,
              "次のファイルは変換されませんでした。\r\n\r\n"
              "出力先ファイルはこの変換で別のファイルから作成済みです（1 件）\r\n  " +
                  c.second);
    EXPECT_EQ(w.status(), "エラーで終了");
  }
}

// 中止 or closing while a file takes its name: that file is finished, its
// folder still flushed (off the window's thread), and the batch stops there
// even when the next files would take no time at all.
TEST_F(ConvBinToTextTest, AStopDuringARenameFinishesThatFileAndStopsTheBatch) {
  for (const bool closing : {false, true}) {
    SCOPED_TRACE(closing ? "closing" : "中止");
    TempDir d;
    for (const char* name : {"a", "b", "c"}) WriteFile(d / (std::string(name) + ".dat"), "xy");
    HeadlessWindow w({.directory = d.path(), .selected = {"a.dat", "b.dat", "c.dat"}});
    std::atomic<bool> renaming = false;
    std::atomic<bool> flushed_elsewhere = false;
    const std::thread::id window_thread = std::this_thread::get_id();
    SystemCallFaults faults;
    faults.Before(Call::kRename, 1, [&] {
      renaming = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    });
    faults.Before(Call::kSyncDirectory, SystemCallFaults::kEvery,
                  [&] { flushed_elsewhere = std::this_thread::get_id() != window_thread; });
    w.on_pump = [&](HeadlessWindow& shown) {
      if (!renaming) return;
      if (closing) {
        shown.closing = true;
      } else {
        shown.converting = false;
      }
    };
    EXPECT_EQ(ConvBinToText(w), ConversionOutcome::kAborted);
    WaitForWorkerThreads();  // a closing window does not wait for the flush
    EXPECT_EQ(d.Names(), (std::vector<std::string>{"a.bin", "a.dat", "b.dat", "c.dat"}));
    EXPECT_EQ(ReadFile(d / "a.bin"), "78 79\r\n");
    EXPECT_EQ(faults.Count(Call::kSyncDirectory), 1);
    EXPECT_TRUE(flushed_elsewhere);
    EXPECT_EQ(w.status(), "ユーザーからの中止");
  }
}

// The folder flush at a conversion's end (a single file's, or a batch's),
// held by a share that does not answer: closing the window ends the wait at
// once (the dumps keep their names, the flush goes on abandoned on its
// worker); 中止 says what the conversion waits for and keeps waiting, since
// the names are taken, and ends with "終了".
TEST_F(ConvBinToTextTest, AStopDuringTheFinalFlushClosesAtOnceOrWaitsSayingSo) {
  struct Case {
    bool closing;  // or 中止
    std::vector<std::string> stems;
  };
  for (const Case& row : {Case{true, {"a", "b", "c"}}, Case{false, {"a", "b", "c"}},
                          Case{true, {"a"}}, Case{false, {"a"}}}) {
    const bool closing = row.closing;
    const std::vector<std::string>& stems = row.stems;
    SCOPED_TRACE(std::string(closing ? "closing, " : "中止, ") + std::to_string(stems.size()));
    TempDir d;
    std::vector<std::string> selected;
    std::vector<std::string> names;
    for (const std::string& stem : stems) {
      WriteFile(d / (stem + ".dat"), "xy");
      selected.push_back(stem + ".dat");
      names.push_back(stem + ".bin");
      names.push_back(stem + ".dat");
    }
    HeadlessWindow w({.directory = d.path(), .selected = selected});
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> flushing = false;
    std::atomic<bool> flush_returned = false;
    SystemCallFaults faults;
    faults.Before(Call::kSyncDirectory, 1, [&flushing, &flush_returned, released] {
      flushing = true;
      // Bounded, so that a wait that does not end fails instead of hanging.
      released.wait_for(std::chrono::seconds(10));
      flush_returned = true;
    });
    std::chrono::steady_clock::time_point stopped;
    bool released_once = false;
    w.on_pump = [&](HeadlessWindow& shown) {
      if (!flushing) return;
      if (stopped == std::chrono::steady_clock::time_point{}) {
        stopped = std::chrono::steady_clock::now();
        if (closing) {
          shown.closing = true;
        } else {
          shown.converting = false;
        }
      }
      // Still waiting, and saying why; then the share answers.
      if (!closing && !released_once && shown.status() == "ディスクへの保存を確認しています" &&
          std::chrono::steady_clock::now() - stopped > std::chrono::milliseconds(200)) {
        released_once = true;
        release.set_value();
      }
    };
    const ConversionOutcome outcome = ConvBinToText(w);
    // Read at once: the held flush returns only once released.
    const bool flush_was_over = flush_returned;
    EXPECT_EQ(d.Names(), names);
    for (const std::string& stem : stems) {
      EXPECT_EQ(ReadFile(d / (stem + ".bin")), "78 79\r\n") << stem;
    }
    EXPECT_TRUE(w.messages.empty());
    if (closing) {
      EXPECT_EQ(outcome, ConversionOutcome::kAborted);
      EXPECT_FALSE(flush_was_over) << "the window waited for the held flush";
      EXPECT_EQ(faults.Count(Call::kSyncDirectory), 1);  // still held
      EXPECT_NE(w.status(), "終了");                     // the disk has not confirmed them
      release.set_value();
    } else {
      EXPECT_EQ(outcome, ConversionOutcome::kFinished);
      EXPECT_TRUE(released_once);
      ASSERT_GE(w.statuses.size(), 2u);
      EXPECT_EQ(w.statuses[w.statuses.size() - 2], "ディスクへの保存を確認しています");
      EXPECT_EQ(w.status(), "終了");
    }
    WaitForWorkerThreads();
  }
}

// Hundreds of refusals stay readable: ten names a reason, the rest counted.
// Small files are committed in groups of 64: written, flushed with one
// syncfs of their file system, then renamed; the folder flushed once. No
// text is flushed on its own.
TEST_F(ConvBinToTextTest, ABatchOfSmallFilesIsCommittedInGroups) {
  std::vector<std::string> names;
  for (std::size_t k = 0; k < 130; ++k) {
    names.push_back(Numbered("f", k, ".dat"));
    WriteFile(dir / names.back(), RandomBytes(4096, static_cast<std::uint32_t>(k)));
  }
  window.settings.selected = names;
  SystemCallFaults faults;
  EXPECT_EQ(ConvBinToText(window), ConversionOutcome::kFinished);
  EXPECT_TRUE(window.messages.empty());
  EXPECT_EQ(window.status(), "終了");
  EXPECT_EQ(faults.Count(Call::kSyncTexts), 3);  // 64 + 64 + 2
  EXPECT_EQ(faults.Count(Call::kSyncData), 0);
  EXPECT_EQ(faults.Count(Call::kSyncDirectory), 1);
  for (std::size_t k = 0; k < names.size(); ++k) {
    EXPECT_EQ(ReadFile(dir / Numbered("f", k, ".bin")),
              ReferenceDump(RandomBytes(4096, static_cast<std::uint32_t>(k)), 2))
        << k;
  }
  EXPECT_EQ(dir.Names().size(), 260u);  // nothing hidden left
}

// Nothing that holds a file ends on the window's thread: the last close of
// a replaced dump frees its blocks, and on a stalled file system any close
// may wait. Single files and batches, replaced, declined and stopped.
TEST_F(ConvBinToTextTest, NoFileIsLetGoOfOnTheWindowsThread) {
  struct Case {
    const char* what;
    int files;
    MessageAnswer answer;
    bool old_dumps;
    bool stop_in_second_group;
  };
  const std::vector<Case> cases = {
      {"a new dump", 1, MessageAnswer::kYes, false, false},
      {"a replaced dump", 1, MessageAnswer::kYes, true, false},
      {"a declined dump", 1, MessageAnswer::kNo, true, false},
      {"a batch of new dumps", 100, MessageAnswer::kYesToAll, false, false},
      {"a batch replacing dumps", 100, MessageAnswer::kYesToAll, true, false},
      {"a batch declining dumps", 3, MessageAnswer::kNoToAll, true, false},
      {"a batch stopped in its second group", 100, MessageAnswer::kYesToAll, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    std::vector<std::string> names;
    for (int k = 0; k < c.files; ++k) {
      names.push_back(Numbered("f", static_cast<std::size_t>(k), ".dat"));
      WriteFile(d / names.back(), "ab");
      if (c.old_dumps) WriteFile(d / Numbered("f", static_cast<std::size_t>(k), ".bin"), "old");
    }
    HeadlessWindow w({.directory = d.path(), .selected = names, .answer = c.answer});
    Stall stall;  // outlives the workers, which the faults wait for
    SystemCallFaults faults;
    const std::thread::id window_thread = std::this_thread::get_id();
    std::atomic<int> on_window = 0;
    std::atomic<int> elsewhere = 0;
    faults.Before(Call::kRelease, SystemCallFaults::kEvery,
                  [&] { ++(std::this_thread::get_id() == window_thread ? on_window : elsewhere); });
    if (c.stop_in_second_group) {
      faults.Before(Call::kSyncTexts, 2, [&] { stall.Wait(); });
      w.on_pump = StopOnceStalled(stall, false);
    }
    ConvBinToText(w);
    stall.Release();
    WaitForWorkerThreads();
    EXPECT_EQ(on_window, 0);
    EXPECT_GT(elsewhere, 0);
    if (c.stop_in_second_group) {
      EXPECT_EQ(w.status(), "ユーザーからの中止");
    }
  }
}

// 中止 (or a closing window) while a group is flushed drops that group's
// new texts: their old dumps stay as they were. The groups already renamed
// stay; a failed group flush is each of its files' error, the other groups
// go on.
TEST_F(ConvBinToTextTest, AStopOrAFailureBeforeAGroupsRenamesDropsThatGroup) {
  struct Case {
    const char* what;
    bool closing;
    int error;   // of the second group's flush; 0: stopped while it runs
    bool named;  // texts made under hidden names, not unnamed
  };
  for (const Case c :
       {Case{"中止", false, 0, false}, Case{"closing", true, 0, false},
        Case{"EIO", false, EIO, false}, Case{"EIO, named texts", false, EIO, true}}) {
    SCOPED_TRACE(c.what);
    TempDir d;
    std::vector<std::string> names;
    for (std::size_t k = 0; k < 100; ++k) {
      names.push_back(Numbered("f", k, ".dat"));
      WriteFile(d / names.back(), "ab");
      WriteFile(d / Numbered("f", k, ".bin"), "old");
    }
    HeadlessWindow w(
        {.directory = d.path(), .selected = names, .answer = MessageAnswer::kYesToAll});
    Stall stall;  // outlives the workers, which the faults wait for
    SystemCallFaults faults;
    if (c.named) WithoutUnnamedFiles(faults);
    if (c.error != 0) {
      faults.Fail(Call::kSyncTexts, c.error, 2);
    } else {
      faults.Before(Call::kSyncTexts, 2, [&] { stall.Wait(); });
    }
    w.on_pump = StopOnceStalled(stall, c.closing);
    ConvBinToText(w);
    stall.Release();
    // A failed flush is waited for: nothing of it is left once the batch
    // returns (a command ends right after).
    if (c.error != 0) {
      EXPECT_EQ(d.Names().size(), 200u);
    }
    WaitForWorkerThreads();  // the dropped group's flush, which nobody waited for
    for (std::size_t k = 0; k < 100; ++k) {
      const std::string expected = k < 64 ? "61 62\r\n" : "old";
      EXPECT_EQ(ReadFile(d / Numbered("f", k, ".bin")), expected) << k;
    }
    EXPECT_EQ(d.Names().size(), 200u);  // nothing hidden left
    if (c.closing) continue;
    ASSERT_FALSE(w.messages.empty());
    const std::string reason = c.error != 0 ? ErrorText(c.error) : "ユーザーからの中止";
    EXPECT_NE(w.messages.back().prompt.find(reason + "（36 件）\r\n  f64.dat\r\n"),
              std::string::npos)
        << w.messages.back().prompt;
    EXPECT_EQ(w.status(), c.error != 0 ? "エラーで終了" : "ユーザーからの中止");
  }
}

// The summary names a file replaced through a link only once it was: a
// group dropped by 中止, or whose flush failed, replaced nothing.
TEST_F(ConvBinToTextTest, OnlyWhatWasReplacedIsSummedUpAsReplacedThroughALink) {
  struct Case {
    const char* what;
    int error;  // of the group's flush; 0: 中止 while it runs; -1: no fault
  };
  for (const Case c : {Case{"中止", 0}, Case{"EIO", EIO}, Case{"no fault", -1}}) {
    SCOPED_TRACE(c.what);
    TempDir d;
    std::filesystem::create_directory(d / "victim");
    WriteFile(d / "victim/important.txt", "precious");
    WriteFile(d / "a.dat", "ab");
    WriteFile(d / "b.dat", "cd");
    std::filesystem::create_symlink("victim/important.txt", d / "a.bin");
    HeadlessWindow w(
        {.directory = d.path(), .selected = {"a.dat", "b.dat"}, .answer = MessageAnswer::kYes});
    Stall stall;  // outlives the workers, which the faults wait for
    SystemCallFaults faults;
    if (c.error > 0) {
      faults.Fail(Call::kSyncTexts, c.error);
    } else if (c.error == 0) {
      faults.Before(Call::kSyncTexts, 1, [&] { stall.Wait(); });
    }
    w.on_pump = StopOnceStalled(stall, false);
    ConvBinToText(w);
    stall.Release();
    WaitForWorkerThreads();
    const bool replaced = c.error < 0;
    EXPECT_EQ(ReadFile(d / "victim/important.txt"), replaced ? "61 62\r\n" : "precious");
    ASSERT_FALSE(w.messages.empty());
    const std::string& summary = w.messages.back().prompt;
    EXPECT_EQ(summary.find("リンク先のファイルを置き換えました") != std::string::npos, replaced)
        << summary;
  }
}

TEST_F(ConvBinToTextTest, ASummaryOfHundredsStaysShort) {
  std::vector<std::string> names;
  for (std::size_t k = 0; k < 250; ++k) {
    names.push_back(Numbered("n", 1000 + k, ".bin"));
    WriteFile(dir / names.back(), "x");
  }
  window.settings.selected = names;
  ConvBinToText(window);
  ASSERT_EQ(window.messages.size(), 1u);
  std::string expected =
      "次のファイルは変換されませんでした。\r\n\r\n"
      "拡張子が bin のファイルは利用できません（250 件）";
  for (std::size_t k = 0; k < 10; ++k) expected += "\r\n  " + Numbered("n", 1000 + k, ".bin");
  expected += "\r\n  ほか 240 件";
  EXPECT_EQ(window.messages[0].prompt, expected);
}

}  // namespace
}  // namespace hexloom

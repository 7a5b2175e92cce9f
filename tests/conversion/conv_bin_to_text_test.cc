#include "conversion/conv_bin_to_text.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "tests/conversion/recording_window.h"
#include "tests/core/dump_reference.h"
#include "tests/test_files.h"

namespace hexloom {
namespace {

using testing::RandomBytes;
using testing::ReadFile;
using testing::RecordingWindow;
using testing::ReferenceDump;
using testing::TempDir;
using testing::WriteFile;

const std::string kBinRefused = "拡張子が bin のファイルは利用できません";
const std::string kNoSuchFile = "ファイルが存在しません";

std::string ErrorText(int code) {
  return std::to_string(code) + "-" + std::generic_category().message(code);
}

class ConvBinToTextTest : public ::testing::Test {
 protected:
  ConvBinToTextTest() { window.directory = dir.path(); }

  // Runs the job on `name`.
  void Convert(const std::string& name, FileSystem& files = RealFileSystem()) {
    window.selected = name;
    ConvBinToText(window, files);
  }

  // The window after a conversion that wrote its destination.
  void ExpectFinished() {
    EXPECT_TRUE(window.messages.empty());
    ASSERT_FALSE(window.statuses.empty());
    EXPECT_EQ(window.statuses.back(), "終了");
    EXPECT_EQ(window.captions, (std::vector<std::string>{"中止", "コンバート"}));
    EXPECT_FALSE(window.converting);
    EXPECT_EQ(window.refreshes, 1);
  }

  // The window after the error report.
  void ExpectErrorReport(const std::string& text) {
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].prompt, text);
    EXPECT_EQ(window.messages[0].icon, MessageIcon::kNone);
    EXPECT_EQ(window.messages[0].buttons, MessageButtons::kOk);
    EXPECT_FALSE(window.messages[0].title.has_value());
    EXPECT_FALSE(window.converting);
    ASSERT_FALSE(window.captions.empty());
    EXPECT_EQ(window.captions.back(), "コンバート");
    ASSERT_FALSE(window.statuses.empty());
    EXPECT_EQ(window.statuses.back(), "エラーで終了");
    EXPECT_EQ(window.refreshes, 0);
  }

  TempDir dir;
  RecordingWindow window;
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
    RecordingWindow w;
    w.directory = dir.path();
    w.selected = c.selected;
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
  window.answer = MessageAnswer::kNo;
  Convert("data.txt");

  ASSERT_EQ(window.messages.size(), 1u);
  const Message& question = window.messages[0];
  EXPECT_EQ(question.prompt, "出力先ファイル\r\n" + (dir / "data.bin") +
                                 "\r\nは既に存在します。上書きしてもいいですか？");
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
    const auto bytes = RandomBytes(1000 + seed, seed);
    ++seed;
    WriteFile(dir / c.source, bytes);
    window = RecordingWindow();
    window.directory = dir.path();
    window.option = c.option;
    Convert(c.source);
    SCOPED_TRACE(c.source);
    ExpectFinished();
    EXPECT_EQ(window.statuses, std::vector<std::string>{"終了"});  // no progress under a step
    EXPECT_EQ(window.pumps, 0);
    EXPECT_EQ(ReadFile(dir / c.destination), ReferenceDump(bytes, c.option));
  }
}

TEST_F(ConvBinToTextTest, ReplacesALongerDestinationWholeAndKeepsItsPermissions) {
  const auto bytes = RandomBytes(50, 5);
  WriteFile(dir / "data.txt", bytes);
  WriteFile(dir / "data.bin", std::string(10000, 'x'));
  ASSERT_EQ(::chmod((dir / "data.bin").c_str(), 0640), 0);
  Convert("data.txt");
  EXPECT_EQ(window.messages.size(), 1u);  // the question, answered yes
  window.messages.clear();
  ExpectFinished();
  EXPECT_EQ(ReadFile(dir / "data.bin"), ReferenceDump(bytes, 2));
  struct stat info {};
  ASSERT_EQ(::stat((dir / "data.bin").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"data.bin", "data.txt"}));
}

TEST_F(ConvBinToTextTest, NewDestinationGetsTheUsualModeOfANewFile) {
  WriteFile(dir / "a.txt", "hello");
  const mode_t mask = ::umask(022);
  Convert("a.txt");
  ::umask(mask);
  struct stat info {};
  ASSERT_EQ(::stat((dir / "a.bin").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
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

TEST_F(ConvBinToTextTest, ReportsProgressEveryStepWhileConverting) {
  const auto bytes = RandomBytes(350000, 9);
  WriteFile(dir / "big.dat", bytes);
  bool caption_was_abort = false;
  window.on_pump = [&](RecordingWindow& w) {
    caption_was_abort = caption_was_abort || w.captions.back() == "中止";
  };
  Convert("big.dat");
  ExpectFinished();
  EXPECT_EQ(window.statuses, (std::vector<std::string>{"100000 / 350000", "200000 / 350000",
                                                       "300000 / 350000", "終了"}));
  EXPECT_EQ(window.pumps, 3);
  EXPECT_TRUE(window.converting_seen_in_pump);
  EXPECT_TRUE(caption_was_abort);
  EXPECT_EQ(ReadFile(dir / "big.bin"), ReferenceDump(bytes, 2));
}

// Also when finished text has already gone to disk, as it has for the
// larger source by its 50th report.
TEST_F(ConvBinToTextTest, AbortAtAProgressPointWritesNothing) {
  struct Case {
    std::int32_t length;
    int abort_at;
  };
  for (const Case c : {Case{350000, 2}, Case{6000000, 50}}) {
    for (bool destination_exists : {false, true}) {
      SCOPED_TRACE(std::to_string(c.length) +
                   (destination_exists ? " existing destination" : " no destination"));
      TempDir d;
      WriteFile(d / "big.dat", RandomBytes(static_cast<std::size_t>(c.length), 9));
      if (destination_exists) WriteFile(d / "big.bin", "keep me");
      RecordingWindow w;
      w.directory = d.path();
      w.selected = "big.dat";
      std::uintmax_t written_before_abort = 0;
      w.on_pump = [&](RecordingWindow& rw) {
        if (rw.pumps != c.abort_at) return;
        for (const auto& entry : std::filesystem::directory_iterator(d.path())) {
          if (entry.path().filename().string().rfind(".hexloom-", 0) == 0) {
            written_before_abort = entry.file_size();
          }
        }
        rw.converting = false;  // the abort button
      };
      ConvBinToText(w);
      EXPECT_EQ(written_before_abort > 0, c.length > 350000);
      ASSERT_EQ(w.statuses.size(), static_cast<std::size_t>(c.abort_at) + 1);
      EXPECT_EQ(w.statuses[static_cast<std::size_t>(c.abort_at) - 1],
                std::to_string(c.abort_at * 100000) + " / " + std::to_string(c.length));
      EXPECT_EQ(w.statuses.back(), "ユーザーからの中止");
      EXPECT_EQ(w.captions, (std::vector<std::string>{"中止", "コンバート"}));
      EXPECT_EQ(w.refreshes, 0);
      EXPECT_FALSE(w.converting);
      if (destination_exists) {
        EXPECT_EQ(ReadFile(d / "big.bin"), "keep me");
        EXPECT_EQ(d.Names(), (std::vector<std::string>{"big.bin", "big.dat"}));
      } else {
        EXPECT_EQ(d.Names(), std::vector<std::string>{"big.dat"});
      }
    }
  }
}

// Real files, with one operation made to fail.
class FaultyFileSystem : public FileSystem {
 public:
  enum class Fault {
    kNone,
    kLength,
    kRead,
    kReplace,
    kShrinkBeforeRead,
    kFifoBeforeRead,
    kHugeLength
  };
  Fault fault = Fault::kNone;
  int error = EIO;
  int length_calls = 0;
  int reads = 0;

  std::int32_t FileLength(const std::string& path) override {
    ++length_calls;
    if (fault == Fault::kLength && length_calls == 2)
      throw std::system_error(error, std::generic_category());
    const std::int32_t length = FileSystem::FileLength(path);
    if (fault == Fault::kShrinkBeforeRead && length_calls == 2) {
      if (::truncate(path.c_str(), length / 2) != 0) throw std::runtime_error("truncate");
    }
    if (fault == Fault::kFifoBeforeRead && length_calls == 2) {
      if (::unlink(path.c_str()) != 0 || ::mkfifo(path.c_str(), 0644) != 0) {
        throw std::runtime_error("mkfifo");
      }
    }
    if (fault == Fault::kHugeLength && length_calls == 2) return 715827883;
    return length;
  }
  void ReadWhole(const std::string& path, std::span<std::uint8_t> bytes) override {
    ++reads;
    if (fault == Fault::kRead) throw std::system_error(error, std::generic_category());
    FileSystem::ReadWhole(path, bytes);
  }
  std::unique_ptr<Replacement> BeginReplacement(const std::string& path) override {
    if (fault == Fault::kReplace) throw std::system_error(error, std::generic_category());
    return FileSystem::BeginReplacement(path);
  }
};

TEST_F(ConvBinToTextTest, EveryFailureEndsInTheErrorReportWithTheOldDestinationIntact) {
  using Fault = FaultyFileSystem::Fault;
  struct Case {
    std::string what;
    Fault fault;
    int error;
    int expected_code;
    bool reads;
  };
  const std::vector<Case> cases = {
      {"length", Fault::kLength, EACCES, EACCES, false},
      {"read", Fault::kRead, EIO, EIO, true},
      {"replace", Fault::kReplace, ENOSPC, ENOSPC, true},
      {"source shrank", Fault::kShrinkBeforeRead, 0, ENODATA, true},
      {"source became a FIFO", Fault::kFifoBeforeRead, 0, ENOENT, true},
      {"dump too large", Fault::kHugeLength, 0, EOVERFLOW, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir d;
    WriteFile(d / "data.txt", RandomBytes(1000, 1));
    WriteFile(d / "data.bin", "old text");
    RecordingWindow w;
    w.directory = d.path();
    w.selected = "data.txt";
    FaultyFileSystem files;
    files.fault = c.fault;
    files.error = c.error;
    ConvBinToText(w, files);
    window = w;
    window.messages.erase(window.messages.begin());  // the overwrite question
    ExpectErrorReport(ErrorText(c.expected_code));
    EXPECT_EQ(files.reads > 0, c.reads);
    EXPECT_EQ(ReadFile(d / "data.bin"), "old text");
    EXPECT_EQ(d.Names(), (std::vector<std::string>{"data.bin", "data.txt"}));
  }
}

TEST_F(ConvBinToTextTest, AWriteThatFailsHalfWayLeavesTheOldDestination) {
  // A real partial write: the file size limit stops it part of the way, at
  // the end or, for a larger source, while the rest is still being encoded,
  // which then goes no further.
  struct Case {
    std::size_t length;
    rlim_t limit;
    std::size_t progress_reports;
  };
  for (const Case& c : {Case{300000, 100000, 3}, Case{6000000, 10 << 20, 55}}) {
    SCOPED_TRACE(c.length);
    TempDir d;
    WriteFile(d / "data.txt", RandomBytes(c.length, 2));
    WriteFile(d / "data.bin", "old text");
    RecordingWindow w;
    w.directory = d.path();
    w.selected = "data.txt";
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    rlimit limit = old_limit;
    limit.rlim_cur = c.limit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    ConvBinToText(w);
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    window = w;
    window.messages.erase(window.messages.begin());
    ExpectErrorReport(ErrorText(EFBIG));
    EXPECT_EQ(window.statuses.size(), c.progress_reports + 1);
    EXPECT_EQ(ReadFile(d / "data.bin"), "old text");
    EXPECT_EQ(d.Names(), (std::vector<std::string>{"data.bin", "data.txt"}));
  }
}

TEST_F(ConvBinToTextTest, ADirectoryInTheDestinationsPlaceIsAnError) {
  WriteFile(dir / "data.txt", "abc");
  std::filesystem::create_directory(dir / "data.bin");
  WriteFile(dir / "data.bin/inside", "kept");
  Convert("data.txt");
  ExpectErrorReport(ErrorText(EISDIR));
  EXPECT_EQ(ReadFile(dir / "data.bin/inside"), "kept");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"data.bin", "data.txt"}));
}

TEST_F(ConvBinToTextTest, ASourceTooLongFor32BitsIsReportedWithoutReadingIt) {
  // Sparse: takes no disk space.
  const std::string path = dir / "huge.img";
  WriteFile(path, "");
  ASSERT_EQ(::truncate(path.c_str(), off_t{3} << 30), 0);
  FaultyFileSystem files;
  Convert("huge.img", files);
  ExpectErrorReport(ErrorText(EOVERFLOW));
  EXPECT_EQ(files.reads, 0);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"huge.img"});
}

// Permissions do not hold for root, so where the tests run as root the job
// runs as an ordinary user, in a child process. The child exits 0 when the
// job ended in the error report with `code`.
void ExpectErrorReportAsOrdinaryUser(const TempDir& dir, RecordingWindow& window, int code) {
  EXPECT_EXIT(
      {
        if (::geteuid() == 0) {
          constexpr uid_t kNobody = 65534;
          if (::chmod(dir.path().c_str(), 0777) != 0 || ::setgid(kNobody) != 0 ||
              ::setuid(kNobody) != 0) {
            std::_Exit(2);
          }
        }
        ConvBinToText(window);
        const bool reported = !window.messages.empty() &&
                              window.messages.back().prompt == ErrorText(code) &&
                              !window.statuses.empty() && window.statuses.back() == "エラーで終了";
        std::_Exit(reported ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(ConvBinToTextTest, ReadOnlyDestinationIsNotReplaced) {
  WriteFile(dir / "data.txt", "abc");
  WriteFile(dir / "data.bin", "old text");
  ASSERT_EQ(::chmod((dir / "data.bin").c_str(), 0444), 0);
  window.selected = "data.txt";
  ExpectErrorReportAsOrdinaryUser(dir, window, EACCES);
  EXPECT_EQ(ReadFile(dir / "data.bin"), "old text");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"data.bin", "data.txt"}));
}

TEST_F(ConvBinToTextTest, UnreadableSourceIsAnError) {
  WriteFile(dir / "secret.txt", "abc");
  ASSERT_EQ(::chmod((dir / "secret.txt").c_str(), 0), 0);
  window.selected = "secret.txt";
  ExpectErrorReportAsOrdinaryUser(dir, window, EACCES);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"secret.txt"});
}

TEST_F(ConvBinToTextTest, OneBytePastTheLargestSizeIsRefusedBeforeReading) {
  // The largest source whose one-line dump fits INT32_MAX is 715827882 bytes;
  // a sparse file one byte longer costs no disk.
  const std::string path = dir / "edge.img";
  WriteFile(path, "");
  ASSERT_EQ(::truncate(path.c_str(), 715827883), 0);
  window.option = 0;
  FaultyFileSystem files;
  Convert("edge.img", files);
  ExpectErrorReport(ErrorText(EOVERFLOW));
  EXPECT_EQ(files.reads, 0);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"edge.img"});
}

TEST_F(ConvBinToTextTest, RunningOutOfMemoryIsAnErrorReportNotACrash) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#endif
  WriteFile(dir / "data.txt", RandomBytes(64 << 20, 3));
  window.selected = "data.txt";
  EXPECT_EXIT(
      {
        // Room for the program, not for 4 bytes per source byte.
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = std::size_t{160} << 20;
        ::setrlimit(RLIMIT_AS, &limit);
        ConvBinToText(window);
        const bool reported = window.messages.size() == 1 &&
                              window.messages[0].prompt == ErrorText(ENOMEM) &&
                              window.statuses.back() == "エラーで終了";
        std::_Exit(reported ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"data.txt"});
}

}  // namespace
}  // namespace hexloom

#include "conversion/conv_bin_to_text.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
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
const std::string kSameFile =
    "出力先が変換元のファイル自身になるため、このファイルは利用できません";

std::string ErrorText(int code) {
  return std::to_string(code) + "-" + std::generic_category().message(code);
}

class ConvBinToTextTest : public ::testing::Test {
 protected:
  ConvBinToTextTest() { window.directory = dir.path(); }

  // Runs the job on `name`.
  ConversionOutcome Convert(const std::string& name, FileSystem& files = RealFileSystem()) {
    window.selected = name;
    return ConvBinToText(window, files);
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

// A new dump gets the usual mode of a new file, except that those who may
// not read the source may not read its dump either.
TEST_F(ConvBinToTextTest, NewDestinationGetsTheUsualModeOfANewFile) {
  struct Case {
    mode_t source;
    mode_t umask;
    mode_t dump;
  };
  for (const bool unnamed : {true, false}) {
    FileSystem files(unnamed);
    for (const Case c : {Case{0644, 022, 0644}, Case{0600, 022, 0600}, Case{0640, 022, 0640},
                         Case{0444, 022, 0644}, Case{0640, 002, 0660}, Case{0644, 077, 0600}}) {
      SCOPED_TRACE(std::to_string(c.source) + (unnamed ? " unnamed" : " named"));
      TempDir d;
      WriteFile(d / "a.txt", "hello");
      ASSERT_EQ(::chmod((d / "a.txt").c_str(), c.source), 0);
      RecordingWindow w;
      w.directory = d.path();
      w.selected = "a.txt";
      const mode_t mask = ::umask(c.umask);
      EXPECT_EQ(ConvBinToText(w, files), ConversionOutcome::kFinished);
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
// larger source by its 50th report, and with either kind of temporary file.
TEST_F(ConvBinToTextTest, AbortAtAProgressPointWritesNothing) {
  struct Case {
    std::int32_t length;
    int abort_at;
  };
  for (const bool unnamed : {true, false}) {
    FileSystem files(unnamed);
    for (const Case c : {Case{350000, 2}, Case{6000000, 50}}) {
      for (bool destination_exists : {false, true}) {
        SCOPED_TRACE(std::to_string(c.length) + (unnamed ? " unnamed" : " named") +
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
        EXPECT_EQ(ConvBinToText(w, files), ConversionOutcome::kAborted);
        // Only a named temporary file can be seen from outside.
        if (!unnamed) {
          EXPECT_EQ(written_before_abort > 0, c.length > 350000);
        }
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
}

// A long read pumps the window's events between its pieces; an abort there
// ends as any abort does, before the encoding.
TEST_F(ConvBinToTextTest, AbortDuringTheReadWritesNothing) {
  const auto bytes = RandomBytes(20 << 20, 4);
  WriteFile(dir / "big.dat", bytes);
  WriteFile(dir / "big.bin", "keep me");
  window.on_pump = [](RecordingWindow& w) {
    EXPECT_EQ(w.captions.back(), "中止");
    EXPECT_TRUE(w.converting);
    w.converting = false;
  };
  window.selected = "big.dat";
  EXPECT_EQ(ConvBinToText(window), ConversionOutcome::kAborted);
  EXPECT_EQ(window.pumps, 1);
  EXPECT_EQ(window.statuses, std::vector<std::string>{"ユーザーからの中止"});
  EXPECT_EQ(window.captions, (std::vector<std::string>{"中止", "コンバート"}));
  EXPECT_EQ(ReadFile(dir / "big.bin"), "keep me");
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"big.bin", "big.dat"}));

  // Not aborted, the same read gives the whole text.
  window = RecordingWindow();
  window.directory = dir.path();
  int pumps_before_encoding = -1;
  window.on_pump = [&](RecordingWindow& w) {
    if (w.statuses.empty()) pumps_before_encoding = w.pumps;
  };
  Convert("big.dat");
  EXPECT_EQ(pumps_before_encoding, 2);  // between three 8 MiB pieces
  EXPECT_EQ(ReadFile(dir / "big.bin"), ReferenceDump(bytes, 2));
}

// Real files, with one operation made to fail or one change made to them
// at a chosen moment.
class FaultyFileSystem : public FileSystem {
 public:
  enum class Fault {
    kNone,
    kLength,
    kRead,
    kReplace,
    kShrinkBeforeRead,
    kRenamedBeforeRead,
    kHugeLength
  };
  Fault fault = Fault::kNone;
  int error = EIO;
  int length_calls = 0;
  int reads = 0;
  int replacements = 0;

  std::unique_ptr<SourceFile> OpenSource(const std::string& path) override {
    auto real = FileSystem::OpenSource(path);
    if (!real) return real;
    return std::make_unique<Source>(*this, path, std::move(real));
  }
  std::unique_ptr<Destination> OpenDestination(const std::string& path) override {
    return std::make_unique<Target>(*this, FileSystem::OpenDestination(path));
  }

 private:
  class Source : public SourceFile {
   public:
    Source(FaultyFileSystem& files, std::string path, std::unique_ptr<SourceFile> real)
        : files_(files), path_(std::move(path)), real_(std::move(real)) {}
    std::int32_t Length() override {
      const int call = ++files_.length_calls;
      if (files_.fault == Fault::kLength && call == 2) {
        throw std::system_error(files_.error, std::generic_category());
      }
      if (files_.fault == Fault::kShrinkBeforeRead && call == 2) {
        const std::int32_t length = real_->Length();
        if (::truncate(path_.c_str(), length / 2) != 0) throw std::runtime_error("truncate");
        return length;
      }
      if (files_.fault == Fault::kRenamedBeforeRead && call == 2) {
        // What an editor's atomic save does: a new file renamed over the name.
        WriteFile(path_ + ".new", std::string(7, 'n'));
        if (::rename((path_ + ".new").c_str(), path_.c_str()) != 0) {
          throw std::runtime_error("rename");
        }
      }
      if (files_.fault == Fault::kHugeLength && call == 2) return 715827883;
      return real_->Length();
    }
    void Read(std::span<std::uint8_t> bytes) override {
      ++files_.reads;
      if (files_.fault == Fault::kRead) {
        throw std::system_error(files_.error, std::generic_category());
      }
      real_->Read(bytes);
    }
    const FileStatus& Status() const override { return real_->Status(); }

   private:
    FaultyFileSystem& files_;
    std::string path_;
    std::unique_ptr<SourceFile> real_;
  };

  class Target : public Destination {
   public:
    Target(FaultyFileSystem& files, std::unique_ptr<Destination> real)
        : files_(files), real_(std::move(real)) {}
    bool IsSameFile(const FileStatus& source) const override { return real_->IsSameFile(source); }
    void DropCache() override { real_->DropCache(); }
    std::unique_ptr<Replacement> BeginReplacement(std::uint32_t source_mode) override {
      ++files_.replacements;
      if (files_.fault == Fault::kReplace) {
        throw std::system_error(files_.error, std::generic_category());
      }
      return real_->BeginReplacement(source_mode);
    }

   private:
    FaultyFileSystem& files_;
    std::unique_ptr<Destination> real_;
  };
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
      {"replace", Fault::kReplace, ENOSPC, ENOSPC, false},
      {"source shrank", Fault::kShrinkBeforeRead, 0, ENODATA, true},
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

// The length and the bytes come from the file that was opened, even when
// another file takes its name in between, as an editor's atomic save does.
TEST_F(ConvBinToTextTest, TheSourceIsOneSnapshotWhateverHappensToItsName) {
  const auto bytes = RandomBytes(1000, 6);
  WriteFile(dir / "data.txt", bytes);
  FaultyFileSystem files;
  files.fault = FaultyFileSystem::Fault::kRenamedBeforeRead;
  EXPECT_EQ(ConvBinToText(window, files), ConversionOutcome::kRefused);  // nothing selected
  window.selected = "data.txt";
  EXPECT_EQ(ConvBinToText(window, files), ConversionOutcome::kFinished);
  EXPECT_EQ(ReadFile(dir / "data.bin"), ReferenceDump(bytes, 2));
  EXPECT_EQ(ReadFile(dir / "data.txt"), std::string(7, 'n'));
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
    RecordingWindow w;
    w.directory = dir.path();
    w.selected = "data.txt";
    w.answer = MessageAnswer::kYes;
    if (ConvBinToText(w) != ConversionOutcome::kFinished) continue;
    ++finished;
    const std::string text = ReadFile(dir / "data.bin");
    ASSERT_TRUE(text == long_text || text == short_text) << "attempt " << attempt;
  }
  stop = true;
  renamer.join();
  EXPECT_GT(finished, 0);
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
    RecordingWindow w;
    w.directory = d.path();
    w.selected = "data.txt";
    FaultyFileSystem files;
    EXPECT_EQ(ConvBinToText(w, files), c.outcome);
    EXPECT_EQ(files.reads, 0);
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
  RecordingWindow w;
  w.directory = d.path();
  w.selected = "rom";
  EXPECT_EQ(ConvBinToText(w), ConversionOutcome::kRefused);
  ASSERT_EQ(w.messages.size(), 1u);
  EXPECT_EQ(w.messages[0].prompt, kSameFile);
  EXPECT_EQ(ReadFile(d / "rom.bin"), std::string(bytes.begin(), bytes.end()));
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
  FaultyFileSystem files;
  EXPECT_EQ(Convert("report.txt", files), ConversionOutcome::kFailed);
  ExpectErrorReport(ErrorText(EACCES));
  EXPECT_EQ(files.reads, 0);
  EXPECT_EQ(ReadFile(dir / "victim/passwd"), "precious");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "report.bin"));

  // Nor is one planted as the source: its target would be read.
  std::filesystem::create_symlink(dir / "victim/passwd", dir / "leak.txt");
  ASSERT_EQ(::lchown((dir / "leak.txt").c_str(), kNobody, kNobody), 0);
  window = RecordingWindow();
  window.directory = dir.path();
  EXPECT_EQ(Convert("leak.txt", files), ConversionOutcome::kFailed);
  ExpectErrorReport(ErrorText(EACCES));
  EXPECT_FALSE(std::filesystem::exists(dir / "leak.bin"));

  // The user's own link is followed.
  ASSERT_EQ(::lchown((dir / "report.bin").c_str(), 0, 0), 0);
  window = RecordingWindow();
  window.directory = dir.path();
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
    FileSystem files(unnamed);
    EXPECT_EQ(Convert("data.txt", files), ConversionOutcome::kFinished);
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
    RecordingWindow w;
    w.directory = d.path();
    w.selected = "data.txt";
    FaultyFileSystem files;
    EXPECT_EQ(ConvBinToText(w, files), ConversionOutcome::kFailed);
    std::system(("chattr -a -i '" + target + "'").c_str());
    ASSERT_FALSE(w.messages.empty());
    EXPECT_EQ(w.messages.back().prompt, ErrorText(EPERM));
    EXPECT_EQ(files.reads, 0);
    EXPECT_EQ(ReadFile(d / "data.bin"), "old");
    EXPECT_EQ(d.Names(), (std::vector<std::string>{"data.bin", "data.txt"}));
  }
}

TEST_F(ConvBinToTextTest, ADestinationNameTooLongIsReportedBeforeReading) {
  // The source's name fits; with ".bin" in place of ".t" the destination's
  // does not.
  const std::string name = std::string(253, 'n') + ".t";
  WriteFile(dir / name, "abc");
  FaultyFileSystem files;
  EXPECT_EQ(Convert(name, files), ConversionOutcome::kFailed);
  ExpectErrorReport(ErrorText(ENAMETOOLONG));
  EXPECT_EQ(files.reads, 0);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{name});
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
// job ended in the error report with `code`, before reading the source when
// `before_reading` is set.
void ExpectErrorReportAsOrdinaryUser(const TempDir& dir, RecordingWindow& window, int code,
                                     bool before_reading = false) {
  EXPECT_EXIT(
      {
        if (::geteuid() == 0) {
          constexpr uid_t kNobody = 65534;
          if (::chmod(dir.path().c_str(), 0777) != 0 || ::setgid(kNobody) != 0 ||
              ::setuid(kNobody) != 0) {
            std::_Exit(2);
          }
        }
        FaultyFileSystem files;
        ConvBinToText(window, files);
        const bool reported = !window.messages.empty() &&
                              window.messages.back().prompt == ErrorText(code) &&
                              !window.statuses.empty() && window.statuses.back() == "エラーで終了";
        std::_Exit(reported && !(before_reading && files.reads > 0) ? 0 : 1);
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

// What replacing needs of the directory is checked before the work: a
// directory the user may not write, and, in a sticky directory, a dump that
// belongs to someone else (the kernel would refuse the rename).
TEST_F(ConvBinToTextTest, ADirectoryThatRefusesTheReplacementIsReportedBeforeReading) {
  std::filesystem::create_directory(dir / "locked");
  WriteFile(dir / "locked/data.txt", "abc");
  ASSERT_EQ(::chmod((dir / "locked").c_str(), 0555), 0);
  window.directory = dir / "locked";
  window.selected = "data.txt";
  ExpectErrorReportAsOrdinaryUser(dir, window, EACCES, true);
  EXPECT_EQ(ReadFile(dir / "locked/data.txt"), "abc");

  if (::geteuid() != 0) return;  // the dump of another user needs root to make
  std::filesystem::create_directory(dir / "shared");
  WriteFile(dir / "shared/data.txt", "abc");
  WriteFile(dir / "shared/data.bin", "old text");
  ASSERT_EQ(::chmod((dir / "shared/data.bin").c_str(), 0666), 0);
  ASSERT_EQ(::chmod((dir / "shared").c_str(), 01777), 0);
  RecordingWindow w;
  w.directory = dir / "shared";
  w.selected = "data.txt";
  ExpectErrorReportAsOrdinaryUser(dir, w, EPERM, true);
  EXPECT_EQ(ReadFile(dir / "shared/data.bin"), "old text");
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

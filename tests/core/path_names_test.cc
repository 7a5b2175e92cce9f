// SPDX-License-Identifier: MIT
#include "core/path_names.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace hexloom {
namespace {

// Tests the path helpers on literal strings, comparing each result with one written out
// beforehand; no file is created, so the paths need not exist. The rows for extensions and stems
// are stored once with backslashes and rewritten for the separator under test, so both separators
// face the same names. Calls that leave the separator out depend on the platform's default, which
// one test pins.
struct PathCase {
  std::string path;       // written with "\"
  std::string extension;  // what GetExtension returns
  std::string stem;       // what RemoveExtension returns
};

const std::vector<PathCase>& Cases() {
  // A dot counts only after the last separator: C:\v1.2\readme has none there, so both functions
  // return the whole path. A trailing dot gives an empty extension and is dropped from the stem.
  static const std::vector<PathCase> cases = {
      {R"(C:\data\rom.BIN)", "BIN", R"(C:\data\rom)"},
      {R"(C:\data\archive.tar.gz)", "gz", R"(C:\data\archive.tar)"},
      {R"(C:\v1.2\readme)", R"(C:\v1.2\readme)", R"(C:\v1.2\readme)"},
      {R"(C:\data\name.)", "", R"(C:\data\name)"},
      {R"(C:\data\.profile)", "profile", R"(C:\data\)"},
      {"", "", ""},
      {R"(C:\work\image)", R"(C:\work\image)", R"(C:\work\image)"},
      {R"(C:\work\data.bin.txt)", "txt", R"(C:\work\data.bin)"},
      {"データ.bin.txt", "txt", "データ.bin"},
      {R"(C:\資料.v2\表)", R"(C:\資料.v2\表)", R"(C:\資料.v2\表)"},
      {R"(C:\表\ソ.能)", "能", R"(C:\表\ソ)"},
      {"plain", "plain", "plain"},
  };
  return cases;
}

// Working byte by byte leaves Japanese text whole, since no byte of a multibyte UTF-8 character
// equals a backslash.
std::string WithSeparator(std::string path, char separator) {
  for (char& c : path) {
    if (c == '\\') c = separator;
  }
  return path;
}

TEST(PathNamesTest, ExtensionAndStemWithEitherSeparator) {
  for (char separator : {'\\', '/'}) {
    for (const PathCase& c : Cases()) {
      const std::string path = WithSeparator(c.path, separator);
      // The expected extension needs the same rewriting, because a name without a dot comes back
      // as its whole path, separators included.
      EXPECT_EQ(GetExtension(path, separator), WithSeparator(c.extension, separator)) << path;
      EXPECT_EQ(RemoveExtension(path, separator), WithSeparator(c.stem, separator)) << path;
    }
  }
}

TEST(PathNamesTest, AddPathMarkAppendsOneSeparator) {
  for (char separator : {'\\', '/'}) {
    const std::string s(1, separator);
    const std::string root = "C:" + s;
    const std::string data = root + "data";
    EXPECT_EQ(AddPathMark(data, separator), data + s);
    // The root already ends in a separator, so a second one must not be added.
    EXPECT_EQ(AddPathMark(root, separator), root);
    EXPECT_EQ(AddPathMark("", separator), s);
    EXPECT_EQ(AddPathMark("データ", separator), "データ" + s);
  }
}

TEST(PathNamesTest, SplitsDirectoryAndName) {
  EXPECT_EQ(DirectoryName("/tmp/a.txt"), "/tmp");
  EXPECT_EQ(BaseName("/tmp/a.txt"), "a.txt");
  EXPECT_EQ(DirectoryName("/a.txt"), "/");
  EXPECT_EQ(BaseName("/a.txt"), "a.txt");
  EXPECT_EQ(DirectoryName("a.txt"), ".");
  EXPECT_EQ(BaseName("a.txt"), "a.txt");
  EXPECT_EQ(DirectoryName(R"(C:\資料\表.dat)", '\\'), R"(C:\資料)");
  EXPECT_EQ(BaseName(R"(C:\資料\表.dat)", '\\'), "表.dat");
}

TEST(PathNamesTest, DefaultsToThePlatformSeparator) {
  EXPECT_EQ(kPathSeparator, '/');
  EXPECT_EQ(AddPathMark("/tmp"), "/tmp/");
  EXPECT_EQ(GetExtension("/tmp/a.b/c"), "/tmp/a.b/c");
  EXPECT_EQ(RemoveExtension("/tmp/x.y.z"), "/tmp/x.y");
  // A backslash is an ordinary character in a Linux name.
  EXPECT_EQ(GetExtension(R"(/tmp/a\b.c)"), "c");
}

// ASCII capitals only, whatever the locale: the letters next to A-Z, a
// Latin-1 capital in UTF-8 and Japanese text stay as they are.
TEST(PathNamesTest, LowersAsciiCapitalsOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"X.BIN", "x.bin"},           {"x.Bin", "x.bin"},
      {"@AZ[`az{", "@az[`az{"},     {"\xC3\x84.Bin", "\xC3\x84.bin"},
      {"データ.BIN", "データ.bin"}, {"", ""},
  };
  for (const auto& [text, lower] : cases) EXPECT_EQ(ToLowerAscii(text), lower) << text;
}

TEST(PathNamesTest, CleanPathWorksOutDotsFromTheTextAlone) {
  struct Case {
    std::string path;
    std::string clean;
  };
  // Only relative paths take the base: x/../../y becomes /base/x/../../y, the two steps up cancel
  // x and base, and /y remains. Steps above the root stay at the root.
  for (const Case& c :
       {Case{"/a/b", "/a/b"}, Case{"b/c", "/base/b/c"}, Case{".", "/base"}, Case{"", "/base"},
        Case{"..", "/"}, Case{"../../..", "/"}, Case{"/a//b/./c/", "/a/b/c"},
        Case{"/a/b/../../c", "/c"}, Case{"/..", "/"}, Case{"x/../../y", "/y"}, Case{"/", "/"}}) {
    EXPECT_EQ(CleanPath(c.path, "/base"), c.clean) << c.path;
  }
}

}  // namespace
}  // namespace hexloom

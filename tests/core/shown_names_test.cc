// SPDX-License-Identifier: MIT
#include "core/shown_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace hexloom {
namespace {

struct ShownCase {
  std::string name;
  std::string shown;
};

TEST(ShownNameTest, WritesControlsAndBidiControlsAsEscapes) {
  const std::vector<ShownCase> cases = {
      {"plain.txt", "plain.txt"},
      {"データ 1.dat", "データ 1.dat"},
      {"n\n\n.txt", "n\\n\\n.txt"},
      {"a\rb\tc", "a\\rb\\tc"},
      {std::string("nul\x01\x1f\x7f"), "nul\\x01\\x1F\\x7F"},
      {"back\\slash", "back\\\\slash"},
      {"c1\xc2\x85\xc2\x9b", "c1\\u0085\\u009B"},
      {"evil\u202etxt.exe", "evil\\u202Etxt.exe"},
      {"\u202a\u202b\u202c\u202d", "\\u202A\\u202B\\u202C\\u202D"},
      {"\u2066\u2067\u2068\u2069", "\\u2066\\u2067\\u2068\\u2069"},
      {"\u200e\u200f\u061c", "\\u200E\\u200F\\u061C"},
      {"line\u2028para\u2029", "line\\u2028para\\u2029"},
      {"<h1>AAAA.txt", "<h1>AAAA.txt"},
      {"&lt;b&gt;.txt", "&lt;b&gt;.txt"},
      // Not UTF-8: the bytes pass, as the window always showed them.
      {"bad\xff\xfe.dat", "bad\xff\xfe.dat"},
      {"cut\xe2\x80", "cut\xe2\x80"},
      {"overlong\xc0\x8a", "overlong\xc0\x8a"},
      {"surrogate\xed\xa0\x80", "surrogate\xed\xa0\x80"},
      {"emoji\xf0\x9f\x98\x80", "emoji\xf0\x9f\x98\x80"},
      {"", ""},
  };
  for (const ShownCase& c : cases) EXPECT_EQ(ShownName(c.name), c.shown) << c.shown;
}

TEST(ShownNameTest, DifferentNamesNeverReadTheSame) {
  const std::vector<std::string> names = {"a\nb",    "a\\nb",    "a\\\nb",    "a\tb\n",
                                          "a\\x0Ab", "a\u202eb", "a\\u202Eb", "a\\\\nb"};
  std::set<std::string> shown;
  for (const std::string& name : names) EXPECT_TRUE(shown.insert(ShownName(name)).second) << name;
}

TEST(ShownNameTest, ShowsEveryNameOnOneLineInItsOrder) {
  for (int c = 0; c < 0x100; ++c) {
    const std::string shown = ShownName(std::string(1, static_cast<char>(c)) + "x");
    for (const char byte : shown) {
      EXPECT_FALSE(static_cast<unsigned char>(byte) < 0x20 || byte == 0x7F) << c;
    }
  }
}

}  // namespace
}  // namespace hexloom

// SPDX-License-Identifier: MIT
#include "core/shown_names.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace hexloom {
namespace {

// Checks that ShownName turns a file name into text without raw control characters, and that
// different names stay different in that text. A table fixes the exact escapes; sets and a map
// then collect the results for many names and fail on the first repeat. Uniqueness is also checked
// with each backslash replaced by a yen sign.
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
      {"¥1000.txt", "¥1000.txt"},
      {"y¥nb ¥¥ ¥\\ ¥", "y\\u00A5nb \\u00A5¥ \\u00A5\\\\ ¥"},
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

// Also as Japanese fonts draw them, with "\" as "¥".
TEST(ShownNameTest, DifferentNamesNeverReadTheSame) {
  const std::vector<std::string> names = {
      "a\nb",    "a\\nb",    "a\\\nb", "a\tb\n",  "a\\x0Ab", "a\u202eb", "a\\u202Eb",
      "a\\\\nb", "a¥nb",     "a¥\\nb", "a\\¥nb",  "¥¥",      "\\",       "¥\\",
      "\\¥",     "a¥u202Eb", "a¥x0Ab", "¥",       "¥u00A5",  "\\u00A5",  "¥\n",
      "\\n",     "¥\x01",    "\\x01",  "¥\u202e", "\\u202E"};
  std::set<std::string> shown;
  std::set<std::string> drawn;
  for (const std::string& name : names) {
    const std::string text = ShownName(name);
    // The insertion reports false when the text is already in the set, so the list itself must
    // hold no name twice.
    EXPECT_TRUE(shown.insert(text).second) << name;
    std::string yen;
    for (const char c : text) yen += c == '\\' ? std::string("¥") : std::string(1, c);
    EXPECT_TRUE(drawn.insert(yen).second) << name << " reads " << yen;
  }
  // Every name of up to four of these characters, as drawn.
  const std::vector<std::string> letters = {"¥", "\\", "n", "u", "x", "0", "\n", "\x01", "\u202e"};
  std::vector<std::string> all = {""};
  // Each round extends the names of the previous length, held in [from, to), by each of the nine
  // letters: 1 + 9 + 81 + 729 + 6561 = 7381 names. The end is fixed before the loop because the
  // vector grows inside it.
  for (std::size_t from = 0, length = 0; length < 4; ++length) {
    const std::size_t to = all.size();
    for (std::size_t k = from; k < to; ++k) {
      for (const std::string& letter : letters) all.push_back(all[k] + letter);
    }
    // Moving the start past the names just extended keeps them from being extended again, which
    // would add duplicates and fail the check below.
    from = to;
  }
  std::map<std::string, std::string> named;
  for (const std::string& name : all) {
    std::string yen;
    for (const char c : ShownName(name)) yen += c == '\\' ? std::string("¥") : std::string(1, c);
    const auto [there, added] = named.emplace(yen, name);
    EXPECT_TRUE(added) << name << " reads as " << there->second;
  }
}

TEST(ShownNameTest, ShowsEveryNameOnOneLineInItsOrder) {
  for (int c = 0; c < 0x100; ++c) {
    const std::string shown = ShownName(std::string(1, static_cast<char>(c)) + "x");
    for (const char byte : shown) {
      // Where char is signed, bytes from 0x80 up are negative and would count as below 0x20
      // without the cast.
      EXPECT_FALSE(static_cast<unsigned char>(byte) < 0x20 || byte == 0x7F) << c;
    }
  }
}

}  // namespace
}  // namespace hexloom

// SPDX-License-Identifier: MIT
#include "conversion/program_sentences.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hexloom::texts {
namespace {

// Fixes the exact text of the Japanese sentences for the user: the overwrite question, the report
// of an unconfirmed save, and the summary of a batch. Each function builds its string from its
// arguments alone, so the tests share no state. The expected strings break lines with CRLF and
// never end in one.
TEST(ProgramSentencesTest, TheQuestionCarriesItsNotes) {
  struct Case {
    // An empty target or owner drops its whole line from the question. When both are given, the
    // link comes before the owner.
    std::string link_target;
    std::string owner;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", "", "出力先ファイル\r\n/d/a.bin\r\nは既に存在します。上書きしてもいいですか？"},
      {"/e/t.bin", "",
       "出力先ファイル\r\n/d/a.bin\r\n（リンク先: /e/t.bin）\r\n"
       "は既に存在します。上書きしてもいいですか？"},
      {"", "nobody",
       "出力先ファイル\r\n/d/a.bin\r\n（所有者: nobody）\r\n"
       "は既に存在します。上書きしてもいいですか？"},
      {"/e/t.bin", "1234",
       "出力先ファイル\r\n/d/a.bin\r\n（リンク先: /e/t.bin）\r\n（所有者: 1234）\r\n"
       "は既に存在します。上書きしてもいいですか？"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link_target + "|" + c.owner);
    EXPECT_EQ(OverwriteQuestion("/d/a.bin", c.link_target, c.owner), c.expected);
  }
}

TEST(ProgramSentencesTest, NotConfirmedIsOneSentenceInTwoPlaces) {
  const ErrorReport report{5, "Input/output error"};
  EXPECT_EQ(NotConfirmedReport("/d/a.bin", report),
            "出力先ファイル\r\n/d/a.bin\r\nに新しいテキストを書き込みましたが、"
            "ディスクへの保存を確認できませんでした。\r\n5-Input/output error");
  // The reason leaves out the path and stays on one line, with a colon where the report breaks the
  // line before the error.
  EXPECT_EQ(NotConfirmedReason(report),
            "新しいテキストを書き込みましたが、ディスクへの保存を確認できませんでした: "
            "5-Input/output error");
}

TEST(ProgramSentencesTest, TheSummaryGroupsByReasonAndCountsTheRest) {
  std::vector<NamedNote> many;
  // Twelve names are two more than a group lists: f1 to f10 appear, the heading still says 12, and
  // the last line counts the other 2.
  for (int k = 1; k <= 12; ++k) {
    std::string name = "f";
    name += std::to_string(k);
    many.emplace_back(name, "R");
  }
  struct Case {
    std::string what;
    std::vector<NamedNote> not_finished;
    // Here a pair holds an output path and the file its link leads to, while in not_finished it
    // holds a name and a reason.
    std::vector<NamedNote> through_links;
    std::string expected;
  };
  // In the second case c joins a under R1 although R2 came between them, so a group keeps the
  // place of its first note.
  const std::vector<Case> cases = {
      {"nothing", {}, {}, ""},
      {"reasons in the order they came",
       {{"a", "R1"}, {"b", "R2"}, {"c", "R1"}},
       {},
       "次のファイルは変換されませんでした。\r\n\r\n"
       "R1（2 件）\r\n  a\r\n  c\r\n\r\n"
       "R2（1 件）\r\n  b"},
      {"ten names a reason, the rest counted",
       many,
       {},
       "次のファイルは変換されませんでした。\r\n\r\n"
       "R（12 件）\r\n  f1\r\n  f2\r\n  f3\r\n  f4\r\n  f5\r\n  f6\r\n  f7\r\n  f8\r\n  f9\r\n"
       "  f10\r\n  ほか 2 件"},
      {"links only",
       {},
       {{"/d/a.bin", "/e/x"}, {"/d/b.bin", "/e/y"}},
       "次の出力先はリンクで、リンク先のファイルを置き換えました。（2 件）\r\n"
       "  /d/a.bin（リンク先: /e/x）\r\n  /d/b.bin（リンク先: /e/y）"},
      {"both",
       {{"a", "R"}},
       {{"/d/b.bin", "/e/y"}},
       "次のファイルは変換されませんでした。\r\n\r\nR（1 件）\r\n  a\r\n\r\n"
       "次の出力先はリンクで、リンク先のファイルを置き換えました。（1 件）\r\n"
       "  /d/b.bin（リンク先: /e/y）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Summary(c.not_finished, c.through_links), c.expected);
  }
}

}  // namespace
}  // namespace hexloom::texts

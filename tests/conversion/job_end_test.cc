// SPDX-License-Identifier: MIT
#include "conversion/job_end.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tools/headless_window.h"

namespace hexloom {
namespace {

using O = ConversionOutcome;

// What a window shows after `end`, from a window that showed nothing.
struct Shown {
  std::vector<std::string> prompts = {};
  std::vector<std::string> statuses = {};
  std::vector<std::string> captions = {};
  int refreshes = 0;
  // Show raises the window's flag first, so true afterwards means that ShowJobEnd left it alone,
  // and false that it cleared it.
  bool converting = true;

  // Lets a case compare everything the window showed in one step.
  bool operator==(const Shown&) const = default;
};

// Runs the end through a fresh HeadlessWindow marked as converting, checks that ShowJobEnd returns
// the end's own outcome, and copies out what the window recorded. Of each message only the prompt
// is kept, so icon, buttons and title have to be checked on the JobEnd itself.
Shown Show(const JobEnd& end) {
  HeadlessWindow window;
  window.converting = true;
  EXPECT_EQ(ShowJobEnd(window, end), end.outcome);
  Shown shown{.statuses = window.statuses,
              .captions = window.captions,
              .refreshes = window.refreshes,
              .converting = window.converting};
  for (const Message& message : window.messages) shown.prompts.push_back(message.prompt);
  return shown;
}

TEST(JobEndTest, OneFileEndsAsItsResultSays) {
  struct Case {
    std::string what;
    FileResult result;
    Shown shown;
  };
  // Each expected value lists prompts, statuses, captions, refreshes and the converting flag, in
  // that order. Only the finished row refreshes the list and clears the flag. Closing silences an
  // abort during the checks, but once writing has begun the status and caption are set all the
  // same.
  const std::vector<Case> cases = {
      {"finished", {}, {{}, {"終了"}, {"コンバート"}, 1, false}},
      {"nothing selected", {.outcome = O::kRefused}, {{}, {}, {}, 0, true}},
      {"refused",
       {.outcome = O::kRefused, .reason = "ファイルが存在しません"},
       {{"ファイルが存在しません"}, {}, {}, 0, true}},
      {"declined",
       {.outcome = O::kDeclined, .reason = "上書きしませんでした"},
       {{}, {}, {}, 0, true}},
      {"aborted during the checks",
       {.outcome = O::kAborted},
       {{}, {"ユーザーからの中止"}, {}, 0, true}},
      {"closed during the checks",
       {.outcome = O::kAborted, .closing = true},
       {{}, {}, {}, 0, true}},
      {"aborted while writing",
       {.outcome = O::kAborted, .writing = true},
       {{}, {"ユーザーからの中止"}, {"コンバート"}, 0, true}},
      {"closed while writing",
       {.outcome = O::kAborted, .writing = true, .closing = true},
       {{}, {"ユーザーからの中止"}, {"コンバート"}, 0, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const JobEnd end = OneFileEnd(c.result);
    EXPECT_EQ(end.outcome, c.result.outcome);
    EXPECT_EQ(Show(end), c.shown);
  }
}

TEST(JobEndTest, AFailureShowsItsReportFirst) {
  // The prompt joins number and text with a hyphen, giving "5-Input/output error".
  const ErrorReport report{5, "Input/output error"};
  struct Case {
    std::string what;
    JobEnd end;
    O outcome;
    std::string prompt;
    int refreshes;
  };
  const std::vector<Case> cases = {
      {"failed", FailedEnd(report), O::kFailed, "5-Input/output error", 0},
      {"not confirmed", NotConfirmedEnd("/d/a.bin", report), O::kUnconfirmed,
       texts::NotConfirmedReport("/d/a.bin", report), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.end.outcome, c.outcome);
    // An ASSERT, because the next lines read through the optional.
    ASSERT_TRUE(c.end.message.has_value());
    EXPECT_EQ(c.end.message->icon, MessageIcon::kNone);
    EXPECT_EQ(c.end.message->buttons, MessageButtons::kOk);
    EXPECT_FALSE(c.end.message->title.has_value());
    EXPECT_FALSE(c.end.summary.has_value());
    // The outer parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(Show(c.end),
              (Shown{{c.prompt}, {"エラーで終了"}, {"コンバート"}, c.refreshes, false}));
  }
}

// The error report is up while the status line still shows the progress;
// the summary comes once the window shows the end.
TEST(JobEndTest, TheReportComesBeforeTheStatusAndTheSummaryAfter) {
  BatchTally tally;
  // One refused file gives the batch a summary to show.
  tally.RecordFor("a", "R", O::kRefused);
  const struct {
    JobEnd end;
    // Statuses already set when the message appears: 0 puts the message before the status, 1 after
    // it.
    std::size_t statuses_when_shown;
  } cases[] = {{FailedEnd({5, "Input/output error"}), 0}, {BatchEnd(tally, false, false), 1}};
  for (const auto& c : cases) {
    HeadlessWindow window;
    // Stays empty if no message is shown, and so differs from either expected count.
    std::optional<std::size_t> statuses;
    window.on_message = [&](HeadlessWindow& w, const Message&) { statuses = w.statuses.size(); };
    ShowJobEnd(window, c.end);
    EXPECT_EQ(statuses, c.statuses_when_shown);
  }
}

}  // namespace
}  // namespace hexloom

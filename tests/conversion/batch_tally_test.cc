// SPDX-License-Identifier: MIT
#include "conversion/batch_tally.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversion/job_end.h"

namespace hexloom {
namespace {

using O = ConversionOutcome;

// The rows together fix the ranking, from mildest to worst: finished, declined, refused, aborted,
// unconfirmed, failed. A new outcome needs a place in it.
TEST(BatchTallyTest, TheWorstOutcomeStands) {
  struct Case {
    std::string what;
    std::vector<O> recorded;
    O worst;
  };
  // A decline and a refusal appear in both orders, so neither "the last one stands" nor "the first
  // one stands" would pass. In "a failure first" the two milder outcomes that follow must leave
  // kFailed in place.
  const std::vector<Case> cases = {
      {"nothing recorded", {}, O::kFinished},
      {"a decline", {O::kDeclined}, O::kDeclined},
      {"a refusal after a decline", {O::kDeclined, O::kRefused}, O::kRefused},
      {"a decline after a refusal", {O::kRefused, O::kDeclined}, O::kRefused},
      {"an abort after a refusal", {O::kRefused, O::kAborted}, O::kAborted},
      {"unconfirmed after an abort", {O::kAborted, O::kUnconfirmed}, O::kUnconfirmed},
      {"a failure first", {O::kFailed, O::kUnconfirmed, O::kDeclined}, O::kFailed},
      {"a failure last", {O::kDeclined, O::kAborted, O::kFailed}, O::kFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BatchTally tally;
    for (const O outcome : c.recorded) tally.Record("reason", outcome);
    EXPECT_EQ(tally.worst, c.worst);
    // Each record adds its note even when the worst outcome does not move: "a failure first" ends
    // with three notes.
    EXPECT_EQ(tally.not_finished.size(), c.recorded.size());
  }
}

TEST(BatchTallyTest, RecordsNameTheFileAtHandOrTheOneGiven) {
  BatchTally tally;
  tally.file = 2;
  tally.files = 5;
  tally.name = "b.txt";
  tally.Record("R1", O::kRefused);
  tally.RecordFor("a.txt", "R2", O::kAborted);
  // Recorded after RecordFor on purpose: the note must go to "b.txt" again, which shows that
  // naming another file did not change the one at hand.
  tally.Record("R3", O::kDeclined);
  EXPECT_EQ(tally.not_finished,
            (std::vector<texts::NamedNote>{{"b.txt", "R1"}, {"a.txt", "R2"}, {"b.txt", "R3"}}));
  EXPECT_EQ(tally.name, "b.txt");
  const Progress place = tally.Place();
  EXPECT_EQ(place.file, 2);
  EXPECT_EQ(place.files, 5);
  EXPECT_EQ(place.name, "b.txt");
  // The tally supplies only the place in the batch; the progress within the file starts at 0 of 0.
  EXPECT_EQ(place.done, 0);
  EXPECT_EQ(place.total, 0);
}

TEST(BatchTallyTest, TheBatchEndsWithItsStatusAndSummary) {
  struct Case {
    std::string what;
    std::vector<texts::NamedNote> not_finished;
    std::vector<texts::NamedNote> through_links;
    bool aborted;
    bool closing;
    std::string status;
    bool summary;
  };
  // An abort decides the status even when files were refused. A replaced link alone calls for a
  // summary, though the status is still the finished one. Closing suppresses the summary although
  // both lists have entries.
  const std::vector<Case> cases = {
      {"all finished", {}, {}, false, false, "終了", false},
      {"one refused", {{"a", "R"}}, {}, false, false, "エラーで終了", true},
      {"a link replaced", {}, {{"/d/a.bin", "/e/x"}}, false, false, "終了", true},
      {"aborted", {{"a", "ユーザーからの中止"}}, {}, true, false, "ユーザーからの中止", true},
      {"aborted with nothing to say", {}, {}, true, false, "ユーザーからの中止", false},
      {"closing", {{"a", "R"}}, {{"/d/a.bin", "/e/x"}}, true, true, "ユーザーからの中止", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BatchTally tally;
    for (const auto& [name, reason] : c.not_finished) {
      // Every note is recorded as refused, whatever its reason says, so in the "aborted" row the
      // status can come only from the flag handed to BatchEnd, while the outcome stays kRefused.
      tally.RecordFor(name, reason, O::kRefused);
    }
    tally.through_links = c.through_links;
    const JobEnd end = BatchEnd(tally, c.aborted, c.closing);
    EXPECT_EQ(end.outcome, tally.worst);
    EXPECT_FALSE(end.message.has_value());
    EXPECT_TRUE(end.convert_caption);
    EXPECT_TRUE(end.clear_converting);
    EXPECT_TRUE(end.refresh);
    EXPECT_EQ(end.status, c.status);
    // An ASSERT, because the checks below dereference the summary and must not run when it is
    // absent.
    ASSERT_EQ(end.summary.has_value(), c.summary);
    if (c.summary) {
      // The expected prompt is built from the row's own lists, so this checks that BatchEnd passes
      // both on in order, not how the summary is worded.
      EXPECT_EQ(end.summary->prompt, texts::Summary(c.not_finished, c.through_links));
      EXPECT_EQ(end.summary->icon, MessageIcon::kInformation);
      EXPECT_EQ(end.summary->buttons, MessageButtons::kOk);
    }
  }
}

}  // namespace
}  // namespace hexloom

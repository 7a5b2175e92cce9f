// SPDX-License-Identifier: MIT
#include "conversion/job_end.h"

#include "conversion/program_sentences.h"
#include "conversion/program_texts.h"

namespace hexloom {
namespace {

Message Information(const std::string& prompt) {
  return {.prompt = prompt, .icon = MessageIcon::kInformation};
}

}  // namespace

// Starts from a JobEnd in which nothing is shown, and each case turns on only what it needs. A
// declined, failed or unconfirmed result therefore carries just its outcome; the error text for
// the last two is built by FailedEnd and NotConfirmedEnd.
JobEnd OneFileEnd(const FileResult& result) {
  JobEnd end{.outcome = result.outcome};
  switch (result.outcome) {
    case ConversionOutcome::kFinished:
      end.convert_caption = true;
      end.clear_converting = true;
      end.refresh = true;
      end.status = texts::kFinishedStatus;
      break;
    case ConversionOutcome::kRefused:
      // An empty reason gives a silent refusal. Caption, flag, list and status line are left as
      // they were either way.
      if (!result.reason.empty()) end.message = Information(result.reason);
      break;
    case ConversionOutcome::kAborted:
      // During the checks the button never read "中止", or reads
      // "コンバート" again already; a close then says nothing.
      end.convert_caption = result.writing;
      // With writing false, closing true leaves the window untouched and closing false sets the
      // status alone. With writing true, caption and status both change, even on a close.
      if (result.writing || !result.closing) end.status = texts::kAbortedStatus;
      break;
    case ConversionOutcome::kDeclined:
    case ConversionOutcome::kFailed:
    case ConversionOutcome::kUnconfirmed:
      break;
  }
  return end;
}

// An abort outranks unfinished files in the status line, but the outcome is the tally's worst
// either way.
JobEnd BatchEnd(const BatchTally& tally, bool aborted, bool closing) {
  JobEnd end{.outcome = tally.worst,
             .convert_caption = true,
             .clear_converting = true,
             .refresh = true,
             .status = aborted                      ? texts::kAbortedStatus
                       : tally.not_finished.empty() ? texts::kFinishedStatus
                                                    : texts::kFailedStatus};
  // Files replaced through a link are reported even when nothing went wrong: one such file and no
  // unfinished ones gives the finished status plus a summary.
  if ((!tally.not_finished.empty() || !tally.through_links.empty()) && !closing) {
    end.summary = Information(texts::Summary(tally.not_finished, tally.through_links));
  }
  return end;
}

// Must always set a message, since NotConfirmedEnd dereferences it without a check.
JobEnd FailedEnd(const ErrorReport& report) {
  return {.outcome = ConversionOutcome::kFailed,
          .message = Message{.prompt = FormatErrorReport(report)},
          .convert_caption = true,
          .clear_converting = true,
          .status = texts::kFailedStatus};
}

JobEnd NotConfirmedEnd(const std::string& dump, const ErrorReport& report) {
  JobEnd end = FailedEnd(report);
  end.outcome = ConversionOutcome::kUnconfirmed;
  // Only the prompt is replaced; the icon and the failed status stay as FailedEnd set them.
  end.message->prompt = texts::NotConfirmedReport(dump, report);
  end.refresh = true;  // the new name is there
  return end;
}

// An empty optional or a false flag leaves that part of the window alone.
ConversionOutcome ShowJobEnd(WindowPort& window, const JobEnd& end) {
  if (end.message) window.ShowMessage(*end.message);
  if (end.clear_converting) window.SetConverting(false);
  if (end.convert_caption) window.SetConvertCaption(texts::kConvertCaption);
  if (end.refresh) window.RefreshFileList();
  if (end.status) window.SetStatus(*end.status);
  if (end.summary) window.ShowMessage(*end.summary);
  return end.outcome;
}

}  // namespace hexloom

// SPDX-License-Identifier: MIT
// The status line's text for a conversion's progress, fitted to the line:
// "done / total" for one file; "k/n name done / total" in a batch, where the
// counts and a recognisable name (its start and its extension) always show.
// What does not fit gives way in this order: the name's middle, down to its
// first characters and its extension; then the numbers, to the percentage
// done ("k/n name 45%"); then the percentage. The numbers are 64-bit: a
// 10 TB file's read as they are.
#ifndef HEXLOOM_UI_PROGRESS_LINE_H_
#define HEXLOOM_UI_PROGRESS_LINE_H_

#include <QFontMetrics>
#include <QString>
#include <cstdint>
#include <string>

namespace hexloom {

struct ProgressLine {
  int file = 0;  // counted from 1; 0 or 1 of `files` <= 1: no counts
  int files = 0;
  std::string name;  // the file's name on disk
  std::int64_t done = 0;
  std::int64_t total = 0;
};

// The text for `line` in at most `room` pixels of `metrics`' font, when it
// can be had (the counts and the shortest name always show).
QString FitProgressLine(const ProgressLine& line, const QFontMetrics& metrics, int room);

}  // namespace hexloom

#endif  // HEXLOOM_UI_PROGRESS_LINE_H_

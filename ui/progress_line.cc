// SPDX-License-Identifier: MIT
#include "ui/progress_line.h"

#include <algorithm>

#include "core/shown_names.h"

namespace hexloom {
namespace {

// The shortest name shown: this many characters of its start, then "…" and
// its end.
constexpr int kLeastStart = 3;
// An extension longer than this is not one a person recognises at a
// glance: the name's last kLeastEnd characters stand in for it.
constexpr int kLongestExtension = 10;
constexpr int kLeastEnd = 4;

const QChar kEllipsis(0x2026);

// `text` cut to at most `units` UTF-16 units, never inside a character.
QString StartOf(const QString& text, int units) {
  units = std::min(units, static_cast<int>(text.size()));
  if (units > 0 && units < text.size() && text.at(units - 1).isHighSurrogate()) --units;
  return text.left(units);
}

// The part of `name` that always shows at its end: the extension with its
// dot, or its last few characters.
QString EndOf(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot > 0 && name.size() - dot <= kLongestExtension + 1) return name.mid(dot);
  qsizetype from = std::max<qsizetype>(0, name.size() - kLeastEnd);
  if (from > 0 && name.at(from).isLowSurrogate()) --from;
  return name.mid(from);
}

// `name` in at most `room` pixels, shortened in its middle but keeping at
// least its first kLeastStart characters and its end; empty when even that
// does not fit.
QString FitName(const QString& name, const QFontMetrics& metrics, int room) {
  if (metrics.horizontalAdvance(name) <= room) return name;
  const QString end = EndOf(name);
  const int start_units = static_cast<int>(name.size() - end.size());
  const auto shortened = [&](int units) { return StartOf(name, units) + kEllipsis + end; };
  int least = std::min(kLeastStart, start_units);
  if (least > 0 && least < name.size() && name.at(least - 1).isHighSurrogate()) ++least;
  if (metrics.horizontalAdvance(shortened(least)) > room) return {};
  // The longest start that fits.
  int fits = least;
  int too_long = start_units;
  while (too_long - fits > 1) {
    const int middle = fits + (too_long - fits) / 2;
    (metrics.horizontalAdvance(shortened(middle)) <= room ? fits : too_long) = middle;
  }
  return shortened(fits);
}

QString Percent(const ProgressLine& line) {
  const std::int64_t total = std::max<std::int64_t>(line.total, 1);
  const std::int64_t done = std::clamp<std::int64_t>(line.done, 0, total);
  // Rounded down, so that 100% means done; long double: no 64-bit size
  // overflows it.
  const auto percent = static_cast<std::int64_t>(static_cast<long double>(done) * 100 / total);
  return QString::number(percent) + QLatin1Char('%');
}

}  // namespace

QString FitProgressLine(const ProgressLine& line, const QFontMetrics& metrics, int room) {
  const QString numbers =
      QString::number(line.done) + QStringLiteral(" / ") + QString::number(line.total);
  const QString percent = Percent(line);
  if (line.files <= 1) {
    return metrics.horizontalAdvance(numbers) <= room ? numbers : percent;
  }
  const QString counts =
      QString::number(line.file) + QLatin1Char('/') + QString::number(line.files);
  const QString name = QString::fromUtf8(ShownName(line.name));
  for (const QString& tail : {numbers, percent}) {
    const QString around = counts + QLatin1Char(' ') + QLatin1Char(' ') + tail;
    const QString fitted = FitName(name, metrics, room - metrics.horizontalAdvance(around));
    if (!fitted.isEmpty()) return counts + QLatin1Char(' ') + fitted + QLatin1Char(' ') + tail;
  }
  // Room for nothing but the counts and the name.
  const QString fitted =
      FitName(name, metrics, room - metrics.horizontalAdvance(counts + QLatin1Char(' ')));
  const QString least =
      fitted.isEmpty() ? StartOf(name, kLeastStart) + kEllipsis + EndOf(name) : fitted;
  return counts + QLatin1Char(' ') + (name.size() <= least.size() ? name : least);
}

}  // namespace hexloom

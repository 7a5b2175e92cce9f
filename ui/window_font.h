// SPDX-License-Identifier: MIT
// The window's font, "ＭＳ Ｐゴシック" at a given size, normal weight. On
// Linux it is drawn by a metric-compatible substitute (see SetUpApplication).
#ifndef HEXLOOM_UI_WINDOW_FONT_H_
#define HEXLOOM_UI_WINDOW_FONT_H_

#include <QFont>
#include <QString>

namespace hexloom {

inline QString WindowFontFamily() { return QString::fromUtf8("ＭＳ Ｐゴシック"); }

// The size of the window's font, and of every control without its own.
inline constexpr qreal kWindowFontPoints = 11.25;

inline QFont WindowFont(qreal points) {
  QFont font(WindowFontFamily());
  font.setPointSizeF(points);
  font.setWeight(QFont::Normal);
  return font;
}

}  // namespace hexloom

#endif  // HEXLOOM_UI_WINDOW_FONT_H_

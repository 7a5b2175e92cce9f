// SPDX-License-Identifier: MIT
// Twips (1/1440 inch) to pixels at a given logical DPI: the window is laid
// out in twips, 15 to a pixel at 96 DPI.
#ifndef HEXLOOM_UI_TWIPS_H_
#define HEXLOOM_UI_TWIPS_H_

#include <QRect>

namespace hexloom {

inline int TwipsToPixels(int twips, int dpi) { return (twips * dpi + 720) / 1440; }

inline QRect TwipsRect(int left, int top, int width, int height, int dpi_x, int dpi_y) {
  return {TwipsToPixels(left, dpi_x), TwipsToPixels(top, dpi_y), TwipsToPixels(width, dpi_x),
          TwipsToPixels(height, dpi_y)};
}

}  // namespace hexloom

#endif  // HEXLOOM_UI_TWIPS_H_

// SPDX-License-Identifier: MIT
#include "ui/status_line.h"

#include <QPainter>
#include <QStyle>
#include <algorithm>
#include <cmath>

namespace hexloom {

StatusLine::StatusLine(QWidget* parent) : QLabel(parent) {}

void StatusLine::SetFill(std::optional<double> fraction) {
  if (fraction == fill_) return;
  fill_ = fraction;
  update();
}

void StatusLine::paintEvent(QPaintEvent* event) {
  // The label paints itself as it always does; the filled part is painted
  // over it, its text drawn again as the label draws plain text.
  QLabel::paintEvent(event);
  if (!fill_ || *fill_ <= 0) return;
  QPainter painter(this);
  // The bar ends on a pixel of the screen, at any scale: the text's pixels
  // on either side of its edge are those of one colour or the other.
  // (The painter's scale is the screen's, or an image's when the line is
  // rendered into one.)
  qreal scale = painter.deviceTransform().m11();
  if (scale <= 0) scale = 1;
  const QRectF bar(0, 0, std::round(std::min(*fill_, 1.0) * width() * scale) / scale, height());
  painter.setClipRect(bar);
  painter.fillRect(bar, palette().brush(QPalette::Highlight));
  style()->drawItemText(&painter, contentsRect(),
                        static_cast<int>(QStyle::visualAlignment(layoutDirection(), alignment())),
                        palette(), isEnabled(), text(), QPalette::HighlightedText);
}

}  // namespace hexloom

// SPDX-License-Identifier: MIT
#include "ui/folder_icon.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>
#include <cmath>

namespace hexloom {
namespace {

// `side` pixels square in the painter's own (logical) pixels.
void DrawFolder(QPainter& painter, qreal side, bool open) {
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal s = side;
  const QColor edge(0x8a, 0x6d, 0x1e);
  painter.setPen(QPen(edge, 1));
  // The back with its tab.
  QPainterPath back;
  back.moveTo(0.5, s * 0.2);
  back.lineTo(s * 0.4, s * 0.2);
  back.lineTo(s * 0.5, s * 0.32);
  back.lineTo(s - 0.5, s * 0.32);
  back.lineTo(s - 0.5, s - 1.5);
  back.lineTo(0.5, s - 1.5);
  back.closeSubpath();
  painter.setBrush(QColor(0xe8, 0xc2, 0x4a));
  painter.drawPath(back);
  QPainterPath front;
  if (open) {
    // The open flap: lower, leaning out, with the paper of the back showing.
    painter.setBrush(Qt::white);
    painter.drawRect(QRectF(s * 0.15, s * 0.26, s * 0.7, s * 0.3));
    front.moveTo(s * 0.22, s * 0.5);
    front.lineTo(s - 0.5, s * 0.5);
    front.lineTo(s * 0.78, s - 1.5);
    front.lineTo(0.5, s - 1.5);
  } else {
    front.moveTo(0.5, s * 0.42);
    front.lineTo(s - 0.5, s * 0.42);
    front.lineTo(s - 0.5, s - 1.5);
    front.lineTo(0.5, s - 1.5);
  }
  front.closeSubpath();
  painter.setBrush(QColor(0xf6, 0xd8, 0x6b));
  painter.drawPath(front);
}

class FolderIconEngine : public QIconEngine {
 public:
  explicit FolderIconEngine(bool open) : open_(open) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
             QIcon::State /*state*/) override {
    const int side = std::min(rect.width(), rect.height());
    painter->drawPixmap(rect.topLeft(), Render(side, painter->device()->devicePixelRatio(), mode));
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State /*state*/) override {
    return Render(std::min(size.width(), size.height()), 1.0, mode);
  }
  // Qt asks in device pixels, `scale` of them to a pixel of the window.
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State /*state*/,
                       qreal scale) override {
    return Render(static_cast<int>(std::lround(std::min(size.width(), size.height()) / scale)),
                  scale, mode);
  }
  QIconEngine* clone() const override { return new FolderIconEngine(open_); }

 private:
  // `side` pixels of the window square, `scale` device pixels to each.
  QPixmap Render(int side, qreal scale, QIcon::Mode mode) const {
    const auto device_side = static_cast<int>(std::lround(side * scale));
    QPixmap pixmap(device_side, device_side);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    {
      QPainter painter(&pixmap);
      DrawFolder(painter, side, open_);
    }
    if (mode == QIcon::Normal) return pixmap;
    // Disabled and selected rows tint their pictures as the style does.
    QStyleOption option;
    option.palette = QApplication::palette();
    QPixmap styled = QApplication::style()->generatedIconPixmap(mode, pixmap, &option);
    return styled.isNull() ? pixmap : styled;
  }

  bool open_;
};

}  // namespace

QIcon FolderIcon(bool open) { return QIcon(new FolderIconEngine(open)); }

}  // namespace hexloom

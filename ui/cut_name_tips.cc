// SPDX-License-Identifier: MIT
#include "ui/cut_name_tips.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTextLayout>
#include <QTextOption>
#include <QTimer>
#include <QToolTip>
#include <algorithm>

namespace hexloom {
namespace {

// As long as QToolTip shows a short text.
constexpr int kTipMs = 10000;

// `text` broken into lines of at most `width` pixels in `font`, anywhere
// (between characters) since a name has no spaces to break at. A shown name
// holds no line break of its own, so each one is where it was wrapped.
QString LinesThatFit(const QString& text, const QFont& font, int width) {
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAnywhere);
  layout.setTextOption(option);
  QStringList lines;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    lines << text.mid(line.textStart(), line.textLength());
  }
  layout.endLayout();
  return lines.join(QLatin1Char('\n'));
}

// A tooltip of plain text, in the tooltip's colours and font, over a rect
// of the widget it is for; it goes when the pointer leaves the rect, on a
// press or a key, or after a while.
class PlainTip : public QObject {
 public:
  // A member of the filter that shows it: its label is the widget's.
  explicit PlainTip(QWidget& owner) : label_(new QLabel(&owner, Qt::ToolTip)) {
    label_->setObjectName(QLatin1String(kNameTipObjectName));
    label_->setTextFormat(Qt::PlainText);
    label_->setPalette(QToolTip::palette());
    label_->setFont(QToolTip::font());
    label_->setForegroundRole(QPalette::ToolTipText);
    label_->setBackgroundRole(QPalette::ToolTipBase);
    label_->setAutoFillBackground(true);
    label_->setFrameStyle(QFrame::Box | QFrame::Plain);
    label_->setMargin(1 + label_->style()->pixelMetric(QStyle::PM_ToolTipLabelFrameWidth));
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, label_.data(), &QWidget::hide);
  }

  void Show(const QPoint& global, const QString& text, QWidget* over, const QRect& rect) {
    QToolTip::hideText();
    if (watched_ != over) {
      if (watched_ != nullptr) watched_->removeEventFilter(this);
      watched_ = over;
      watched_->installEventFilter(this);
    }
    rect_ = rect;
    label_->setText(text);
    const QScreen* screen = QGuiApplication::screenAt(global);
    if (screen == nullptr) screen = over->screen();
    if (screen != nullptr && label_->sizeHint().width() > screen->availableGeometry().width()) {
      // What the label adds to its text's width, a pixel spare.
      const int chrome =
          label_->sizeHint().width() - label_->fontMetrics().horizontalAdvance(text) + 1;
      label_->setText(
          LinesThatFit(text, label_->font(), screen->availableGeometry().width() - chrome));
    }
    // Not adjustSize, which cuts a window at two thirds of the screen.
    label_->resize(label_->sizeHint());
    // Below right of the pointer, as QToolTip places it, and on its screen.
    QPoint at = global + QPoint(2, 16);
    if (screen != nullptr) {
      const QRect room = screen->availableGeometry();
      at.setX(std::max(room.left(), std::min(at.x(), room.right() - label_->width())));
      if (at.y() + label_->height() > room.bottom()) at.setY(global.y() - 4 - label_->height());
    }
    label_->move(at);
    label_->show();
    timer_.start(kTipMs);
  }

  void Hide() {
    if (label_ != nullptr) label_->hide();
    timer_.stop();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != watched_ || label_ == nullptr || !label_->isVisible()) return false;
    switch (event->type()) {
      case QEvent::MouseMove:
        if (!rect_.contains(static_cast<QMouseEvent*>(event)->position().toPoint())) Hide();
        break;
      case QEvent::Leave:
      case QEvent::MouseButtonPress:
      case QEvent::KeyPress:
      case QEvent::Wheel:
      case QEvent::Hide:
      case QEvent::FocusOut:
        Hide();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  QPointer<QLabel> label_;  // owned by the widget, as a window of its own
  QWidget* watched_ = nullptr;
  QRect rect_;
  QTimer timer_;
};

// Answers the tooltip events of a list's viewport.
class ViewTips : public QObject {
 public:
  explicit ViewTips(QAbstractItemView& view) : QObject(&view), view_(view), tip_(view) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The type first: the viewport's last events come while the view is
    // being destroyed, when it may no longer be asked for anything.
    if (event->type() != QEvent::ToolTip || watched != view_.viewport()) return false;
    const auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = view_.indexAt(help->pos());
    const QRect rect = view_.visualRect(index);
    // What the entry needs, against what the list gives it and shows of it.
    const int needed = view_.sizeHintForIndex(index).width();
    const bool cut = index.isValid() && (rect.left() < 0 || rect.width() < needed ||
                                         rect.left() + needed > view_.viewport()->width());
    if (cut) {
      tip_.Show(help->globalPos(), index.data(Qt::DisplayRole).toString(), view_.viewport(), rect);
    } else {
      tip_.Hide();
    }
    return true;
  }

 private:
  QAbstractItemView& view_;
  PlainTip tip_;
};

// Answers the tooltip events of a closed combo box.
class BoxTips : public QObject {
 public:
  explicit BoxTips(QComboBox& box) : QObject(&box), box_(box), tip_(box) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::ToolTip || watched != &box_) return false;
    QStyleOptionComboBox option;
    option.initFrom(&box_);
    option.editable = box_.isEditable();
    option.currentText = box_.currentText();
    const QRect field = box_.style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                     QStyle::SC_ComboBoxEditField, &box_);
    const QString text = box_.currentText();
    if (box_.fontMetrics().horizontalAdvance(text) > field.width()) {
      tip_.Show(static_cast<QHelpEvent*>(event)->globalPos(), text, &box_, field);
    } else {
      tip_.Hide();
    }
    return true;
  }

 private:
  QComboBox& box_;
  PlainTip tip_;
};

}  // namespace

// Each filter is owned by what it watches.
void ShowCutNamesInToolTips(QAbstractItemView& view) {
  view.viewport()->installEventFilter(new ViewTips(view));
}

void ShowCutNamesInToolTips(QComboBox& box) {
  box.installEventFilter(new BoxTips(box));
  ShowCutNamesInToolTips(*box.view());
}

}  // namespace hexloom

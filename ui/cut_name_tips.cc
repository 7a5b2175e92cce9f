// SPDX-License-Identifier: MIT
#include "ui/cut_name_tips.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QHelpEvent>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QToolTip>

namespace hexloom {
namespace {

// Answers the tooltip events of a list's viewport.
class ViewTips : public QObject {
 public:
  explicit ViewTips(QAbstractItemView& view) : QObject(&view), view_(view) {}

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
      QToolTip::showText(help->globalPos(), index.data(Qt::DisplayRole).toString(),
                         view_.viewport(), rect);
    } else {
      QToolTip::hideText();
    }
    return true;
  }

 private:
  QAbstractItemView& view_;
};

// Answers the tooltip events of a closed combo box.
class BoxTips : public QObject {
 public:
  explicit BoxTips(QComboBox& box) : QObject(&box), box_(box) {}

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
      QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), text, &box_, field);
    } else {
      QToolTip::hideText();
    }
    return true;
  }

 private:
  QComboBox& box_;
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

// SPDX-License-Identifier: MIT
// StatusLine: the window's status line, a label whose text reads as it
// always has, with a bar behind it while a conversion runs: it fills from the
// left in the palette's highlight colour, and the text over the filled part
// is drawn in the highlighted-text colour, as over a selected row.
#ifndef HEXLOOM_UI_STATUS_LINE_H_
#define HEXLOOM_UI_STATUS_LINE_H_

#include <QLabel>
#include <optional>

namespace hexloom {

class StatusLine : public QLabel {
  Q_OBJECT

 public:
  explicit StatusLine(QWidget* parent = nullptr);

  // How much of the line the bar fills, from 0 to 1; none takes the bar
  // away.
  void SetFill(std::optional<double> fraction);
  std::optional<double> Fill() const { return fill_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<double> fill_;
};

}  // namespace hexloom

#endif  // HEXLOOM_UI_STATUS_LINE_H_

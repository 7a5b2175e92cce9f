// Answers the next modal message boxes as a user would, and records what
// they showed: a timer looks for the active modal box and clicks a button.
#ifndef HEXLOOM_TESTS_UI_MESSAGE_BOX_ANSWERER_H_
#define HEXLOOM_TESTS_UI_MESSAGE_BOX_ANSWERER_H_

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <vector>

namespace hexloom::testing {

struct SeenBox {
  QString text;
  QString title;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QStringList buttons;  // texts, in the box's order
  QString default_button;
};

class MessageBoxAnswerer {
 public:
  // Clicks `answers` in turn, one for each box that appears.
  explicit MessageBoxAnswerer(std::vector<QMessageBox::StandardButton> answers)
      : answers_(std::move(answers)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start(5);
  }

  const std::vector<SeenBox>& seen() const { return seen_; }

 private:
  void Poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || !box->isVisible() || next_ >= answers_.size()) return;
    SeenBox seen{box->text(), box->windowTitle(), box->icon(), {}, {}};
    for (QAbstractButton* button : box->buttons()) seen.buttons << button->text();
    if (box->defaultButton() != nullptr) seen.default_button = box->defaultButton()->text();
    seen_.push_back(seen);
    box->button(answers_[next_++])->click();
  }

  std::vector<QMessageBox::StandardButton> answers_;
  std::size_t next_ = 0;
  std::vector<SeenBox> seen_;
  QTimer timer_;
};

}  // namespace hexloom::testing

#endif  // HEXLOOM_TESTS_UI_MESSAGE_BOX_ANSWERER_H_

// Answers modal message boxes as a user would, the moment each one shows,
// and records what they showed. A box that no answerer expects is recorded
// as unexpected and closed with its Escape answer, so that a test fails
// instead of waiting forever on a modal box: check TakeUnexpected() after
// each test (the QtTest suite does so in cleanup()).
#ifndef HEXLOOM_TESTS_SUPPORT_MESSAGE_BOX_ANSWERER_H_
#define HEXLOOM_TESTS_SUPPORT_MESSAGE_BOX_ANSWERER_H_

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <optional>
#include <utility>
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
  // Clicks `answers` in turn, one for each box that shows while it lives.
  explicit MessageBoxAnswerer(std::vector<QMessageBox::StandardButton> answers)
      : answers_(std::move(answers)) {
    Watcher::Get().Add(this);
  }
  // Clicks `answer` in every box that shows while it lives.
  static MessageBoxAnswerer Always(QMessageBox::StandardButton answer) {
    MessageBoxAnswerer answerer({});
    answerer.always_ = answer;
    return answerer;
  }
  ~MessageBoxAnswerer() { Watcher::Get().Remove(this); }
  MessageBoxAnswerer(MessageBoxAnswerer&& other) noexcept
      : answers_(std::move(other.answers_)),
        next_(other.next_),
        always_(other.always_),
        seen_(std::move(other.seen_)) {
    Watcher::Get().Add(this);
  }
  MessageBoxAnswerer(const MessageBoxAnswerer&) = delete;
  MessageBoxAnswerer& operator=(const MessageBoxAnswerer&) = delete;
  MessageBoxAnswerer& operator=(MessageBoxAnswerer&&) = delete;

  const std::vector<SeenBox>& seen() const { return seen_; }

  // The boxes that showed with no answer waiting for them, since the last
  // call; each was closed as Escape closes it.
  static std::vector<SeenBox> TakeUnexpected() {
    return std::exchange(Watcher::Get().unexpected, {});
  }

 private:
  // The one event filter on the application; the newest answerer with an
  // answer left takes each box.
  class Watcher : public QObject {
   public:
    static Watcher& Get() {
      static Watcher* watcher = [] {
        auto* created = new Watcher;
        QCoreApplication::instance()->installEventFilter(created);
        return created;
      }();
      return *watcher;
    }
    void Add(MessageBoxAnswerer* answerer) { answerers_.push_back(answerer); }
    void Remove(MessageBoxAnswerer* answerer) {
      answerers_.erase(std::remove(answerers_.begin(), answerers_.end(), answerer),
                       answerers_.end());
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
      auto* box = qobject_cast<QMessageBox*>(watched);
      if (box == nullptr || event->type() != QEvent::Show) return false;
      SeenBox seen{box->text(), box->windowTitle(), box->icon(), {}, {}};
      for (QAbstractButton* button : box->buttons()) seen.buttons << button->text();
      if (box->defaultButton() != nullptr) seen.default_button = box->defaultButton()->text();
      QAbstractButton* answer = nullptr;
      for (auto it = answerers_.rbegin(); it != answerers_.rend() && answer == nullptr; ++it) {
        answer = (*it)->Take(box, seen);
      }
      if (answer == nullptr) {
        // Closed as Escape would close it, once it runs its own loop.
        unexpected.push_back(seen);
        QTimer::singleShot(0, box, &QDialog::reject);
        return false;
      }
      // Clicked once the box runs its own loop.
      QPointer<QAbstractButton> target = answer;
      QTimer::singleShot(0, box, [target] {
        if (target != nullptr) target->click();
      });
      return false;
    }

    std::vector<SeenBox> unexpected;

   private:
    std::vector<MessageBoxAnswerer*> answerers_;
  };

  // The button to click in `box` if this answerer has an answer left.
  QAbstractButton* Take(QMessageBox* box, const SeenBox& seen) {
    std::optional<QMessageBox::StandardButton> answer = always_;
    if (!answer && next_ < answers_.size()) answer = answers_[next_++];
    if (!answer) return nullptr;
    seen_.push_back(seen);
    return box->button(*answer);
  }

  std::vector<QMessageBox::StandardButton> answers_;
  std::size_t next_ = 0;
  std::optional<QMessageBox::StandardButton> always_;
  std::vector<SeenBox> seen_;
};

}  // namespace hexloom::testing

#endif  // HEXLOOM_TESTS_SUPPORT_MESSAGE_BOX_ANSWERER_H_

// SPDX-License-Identifier: MIT
// Answers modal message boxes as a user would, the moment each one shows,
// with a click or a key, and records what they showed. A box that no answerer expects is recorded
// as unexpected and closed with its Escape answer, so that a test fails
// instead of waiting forever on a modal box: check TakeUnexpected() after
// each test (the QtTest suite does so in cleanup()).
#ifndef HEXLOOM_TESTS_SUPPORT_MESSAGE_BOX_ANSWERER_H_
#define HEXLOOM_TESTS_SUPPORT_MESSAGE_BOX_ANSWERER_H_

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <functional>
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
  QString escape_button;
  // As it was when answered, laid out for its text.
  QSize size;
  bool text_scrolls = false;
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
  // Presses `key` in every box that shows while it lives, where the box has
  // the focus.
  static MessageBoxAnswerer AlwaysKey(Qt::Key key) {
    MessageBoxAnswerer answerer({});
    answerer.key_ = key;
    return answerer;
  }
  ~MessageBoxAnswerer() { Watcher::Get().Remove(this); }
  MessageBoxAnswerer(MessageBoxAnswerer&& other) noexcept
      : answers_(std::move(other.answers_)),
        next_(other.next_),
        always_(other.always_),
        key_(other.key_),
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
      SeenBox seen;
      seen.text = box->text();
      seen.title = box->windowTitle();
      seen.icon = box->icon();
      for (QAbstractButton* button : box->buttons()) seen.buttons << button->text();
      if (box->defaultButton() != nullptr) seen.default_button = box->defaultButton()->text();
      if (box->escapeButton() != nullptr) seen.escape_button = box->escapeButton()->text();
      std::function<void()> answer;
      MessageBoxAnswerer* answerer = nullptr;
      for (auto it = answerers_.rbegin(); it != answerers_.rend() && !answer; ++it) {
        answer = (*it)->Take(box, seen);
        answerer = *it;
      }
      if (!answer) {
        // Closed as Escape would close it, once it runs its own loop.
        unexpected.push_back(seen);
        QTimer::singleShot(0, box, &QDialog::reject);
        return false;
      }
      // Given once the box runs its own loop, its size settled by then.
      const std::size_t index = answerer->seen_.size() - 1;
      QTimer::singleShot(0, box, [this, box, answerer, index, answer] {
        if (std::find(answerers_.begin(), answerers_.end(), answerer) != answerers_.end()) {
          answerer->seen_[index].size = box->frameGeometry().size();
          answerer->seen_[index].text_scrolls = box->findChild<QScrollArea*>() != nullptr;
        }
        answer();
      });
      return false;
    }

    std::vector<SeenBox> unexpected;

   private:
    std::vector<MessageBoxAnswerer*> answerers_;
  };

  // What to do in `box` if this answerer has an answer left: click a
  // button, or press a key where the box has the focus.
  std::function<void()> Take(QMessageBox* box, const SeenBox& seen) {
    if (key_) {
      seen_.push_back(seen);
      return [box = QPointer<QMessageBox>(box), key = *key_] {
        if (box == nullptr) return;
        QWidget* focus = box->focusWidget() != nullptr ? box->focusWidget() : box.data();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(focus, &press);
        if (box != nullptr) QApplication::sendEvent(focus, &release);
      };
    }
    std::optional<QMessageBox::StandardButton> answer = always_;
    if (!answer && next_ < answers_.size()) answer = answers_[next_++];
    if (!answer) return {};
    seen_.push_back(seen);
    QPointer<QAbstractButton> button = box->button(*answer);
    if (button == nullptr) return {};  // not in this box: closed as unexpected
    return [button] {
      if (button != nullptr) button->click();
    };
  }

  std::vector<QMessageBox::StandardButton> answers_;
  std::size_t next_ = 0;
  std::optional<QMessageBox::StandardButton> always_;
  std::optional<Qt::Key> key_;
  std::vector<SeenBox> seen_;
};

}  // namespace hexloom::testing

#endif  // HEXLOOM_TESTS_SUPPORT_MESSAGE_BOX_ANSWERER_H_

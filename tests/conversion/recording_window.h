// A WindowPort that records what the job does to the window and answers the
// overwrite question as told; a hook runs inside each PumpEvents, as the
// window's own event procedures would.
#ifndef HEXLOOM_TESTS_CONVERSION_RECORDING_WINDOW_H_
#define HEXLOOM_TESTS_CONVERSION_RECORDING_WINDOW_H_

#include <functional>
#include <string>
#include <vector>

#include "conversion/window_port.h"
#include "core/digit_tables.h"

namespace hexloom::testing {

// A test fills in the selection, directory, option and answer, runs the job, and then reads the
// recorded messages, statuses, captions and counts. The hook gets the window itself, so it can
// change any public field in the middle of a job. Nothing is reset between jobs.
class RecordingWindow : public WindowPort {
 public:
  std::string selected;
  std::string directory;
  int option = 2;
  MessageAnswer answer = MessageAnswer::kYes;
  std::function<void(RecordingWindow&)> on_pump;

  std::vector<Message> messages;
  std::vector<std::string> statuses;
  std::vector<std::string> captions;
  int pumps = 0;
  int refreshes = 0;
  bool converting = false;
  // Stays true after one pump with the flag up, so a test can still tell once the flag is down
  // again.
  bool converting_seen_in_pump = false;

  std::string SelectedFileName() override { return selected; }
  std::string ListedDirectory() override { return directory; }
  int SelectedOption() override { return option; }
  MessageAnswer ShowMessage(const Message& message) override {
    messages.push_back(message);
    // A box with only an OK button ignores the answer the test chose.
    return message.buttons == MessageButtons::kOk ? MessageAnswer::kOk : answer;
  }
  void SetStatus(const std::string& text) override { statuses.push_back(text); }
  void SetConvertCaption(const std::string& caption) override { captions.push_back(caption); }
  void PumpEvents() override {
    ++pumps;
    converting_seen_in_pump = converting_seen_in_pump || converting;
    // The pump is already counted here, so the first hook sees pumps at 1.
    if (on_pump) on_pump(*this);
  }
  void RefreshFileList() override { ++refreshes; }
  bool Converting() const override { return converting; }
  void SetConverting(bool value) override { converting = value; }
  const DigitTable& HighDigit() const override { return tables_.high; }
  const DigitTable& LowDigit() const override { return tables_.low; }

 private:
  // A member, so the references handed out stay valid as long as the window.
  DigitTables tables_ = MakeDigitTables();
};

}  // namespace hexloom::testing

#endif  // HEXLOOM_TESTS_CONVERSION_RECORDING_WINDOW_H_

// ConsoleWindow: a window port without a window, for running the
// conversion job from a shell or a benchmark. Messages are printed to
// stderr and answered from its settings; an abort comes after N pumps, or
// from a stop request (SIGTERM, SIGINT, SIGHUP) seen at a pump.
#ifndef HEXLOOM_TOOLS_CONSOLE_WINDOW_H_
#define HEXLOOM_TOOLS_CONSOLE_WINDOW_H_

#include <cstdio>
#include <string>
#include <utility>

#include "conversion/stop_request.h"
#include "conversion/window_port.h"
#include "core/digit_tables.h"

namespace hexloom {

class ConsoleWindow : public WindowPort {
 public:
  ConsoleWindow(std::string directory, std::string name, int option, bool answer_yes,
                long abort_after)
      : directory_(std::move(directory)),
        name_(std::move(name)),
        option_(option),
        answer_yes_(answer_yes),
        abort_after_(abort_after) {}

  std::string SelectedFileName() override { return name_; }
  std::string ListedDirectory() override { return directory_; }
  int SelectedOption() override { return option_; }
  MessageAnswer ShowMessage(const Message& message) override {
    std::string prompt;
    for (char c : message.prompt) {
      if (c == '\r') {
        prompt += "\\r";
      } else if (c == '\n') {
        prompt += "\\n";
      } else {
        prompt += c;
      }
    }
    if (print_messages_) {
      std::fprintf(stderr, "message: %s | %s\n", message.title.value_or("hexloom").c_str(),
                   prompt.c_str());
    }
    if (message.buttons == MessageButtons::kOk) return MessageAnswer::kOk;
    return answer_yes_ ? MessageAnswer::kYes : MessageAnswer::kNo;
  }
  void SetStatus(const std::string& text) override {
    status_ = text;
    if (text.find(" / ") != std::string::npos) ++progress_reports_;
  }
  void SetConvertCaption(const std::string&) override {}
  void PumpEvents() override {
    if (++pumps_ == abort_after_ || StopRequested()) converting_ = false;
  }
  void RefreshFileList() override {}
  bool Converting() const override { return converting_; }
  void SetConverting(bool converting) override { converting_ = converting; }
  const DigitTable& HighDigit() const override { return tables_.high; }
  const DigitTable& LowDigit() const override { return tables_.low; }

  // Messages are printed unless told otherwise.
  void set_print_messages(bool print) { print_messages_ = print; }
  const std::string& status() const { return status_; }
  int progress_reports() const { return progress_reports_; }

 private:
  std::string directory_;
  std::string name_;
  int option_;
  bool answer_yes_;
  long abort_after_;
  DigitTables tables_ = MakeDigitTables();
  std::string status_;
  int progress_reports_ = 0;
  long pumps_ = 0;
  bool converting_ = false;
  bool print_messages_ = true;
};

}  // namespace hexloom

#endif  // HEXLOOM_TOOLS_CONSOLE_WINDOW_H_

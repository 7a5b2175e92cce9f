// SPDX-License-Identifier: MIT
// HeadlessWindow: the window's operations without a window, for running the
// conversion job from a shell, a test or a benchmark. It answers message
// boxes as its settings say, records what the job showed, and aborts at a
// chosen progress report or when the program is asked to stop (SIGTERM,
// SIGINT, SIGHUP).
#ifndef HEXLOOM_TOOLS_HEADLESS_WINDOW_H_
#define HEXLOOM_TOOLS_HEADLESS_WINDOW_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "conversion/window_port.h"
#include "core/digit_tables.h"
#include "core/dump_encoder.h"

namespace hexloom {

struct HeadlessWindowSettings {
  std::string directory;  // the directory the file list shows
  // The selected files' names, in the list's order; none for none.
  std::vector<std::string> selected;
  int option = static_cast<int>(kLineLayouts.back().mode);
  // The answer to a Yes/No question (the overwrite question); Yes to All
  // is Yes where only Yes and No are offered.
  MessageAnswer answer = MessageAnswer::kNo;
  // Press the abort button when the Nth progress report shows; 0: never.
  int abort_at_report = 0;
  // Print every message box to stderr as "message: TITLE | PROMPT".
  bool print_messages = false;
};

class HeadlessWindow : public WindowPort {
 public:
  explicit HeadlessWindow(HeadlessWindowSettings settings = {});

  HeadlessWindowSettings settings;
  // Runs inside each PumpEvents, as the window's own event procedures would.
  std::function<void(HeadlessWindow&)> on_pump;
  // Runs when a message box shows, before it is answered.
  std::function<void(HeadlessWindow&, const Message&)> on_message;
  // Set to make the job see the window closing.
  bool closing = false;

  // What the job did to the window.
  std::vector<Message> messages;
  std::vector<std::string> statuses;
  std::vector<std::string> captions;
  int progress_reports = 0;
  int pumps = 0;
  int refreshes = 0;
  bool converting = false;

  std::string SelectedFileName() override {
    return settings.selected.empty() ? std::string() : settings.selected.front();
  }
  std::vector<std::string> SelectedFileNames() override { return settings.selected; }
  std::string ListedDirectory() override { return settings.directory; }
  int SelectedOption() override { return settings.option; }
  MessageAnswer ShowMessage(const Message& message) override;
  void SetStatus(const std::string& text) override { statuses.push_back(text); }
  void ShowProgress(const Progress& progress) override;
  void SetConvertCaption(const std::string& caption) override { captions.push_back(caption); }
  void PumpEvents() override;
  bool Closing() const override;
  void RefreshFileList() override { ++refreshes; }
  bool Converting() const override { return converting; }
  void SetConverting(bool value) override { converting = value; }
  const DigitTable& HighDigit() const override { return tables_.high; }
  const DigitTable& LowDigit() const override { return tables_.low; }

  // The status line's last text; empty when none was shown.
  std::string status() const { return statuses.empty() ? std::string() : statuses.back(); }

 private:
  DigitTables tables_ = MakeDigitTables();
};

}  // namespace hexloom

#endif  // HEXLOOM_TOOLS_HEADLESS_WINDOW_H_

// SPDX-License-Identifier: MIT
#include "tools/headless_window.h"

#include <cstdio>
#include <utility>

#include "conversion/program_texts.h"
#include "conversion/stop_request.h"

namespace hexloom {

// Stands in for the user during a conversion. Each message is recorded, handed to on_message and
// only then answered from the settings, so a hook can still change the answer it gets. Progress
// goes into the same list as other status texts, and a chosen report or a hook can clear
// converting, the flag the job reads through Converting().
HeadlessWindow::HeadlessWindow(HeadlessWindowSettings window_settings)
    : settings(std::move(window_settings)) {}

MessageAnswer HeadlessWindow::ShowMessage(const Message& message) {
  messages.push_back(message);
  if (on_message) on_message(*this, message);
  if (settings.print_messages) {
    std::string prompt;
    for (const char c : message.prompt) {
      if (c == '\r') {
        prompt += "\\r";
      } else if (c == '\n') {
        prompt += "\\n";
      } else {
        prompt += c;
      }
    }
    std::fprintf(stderr, "message: %s | %s\n",
                 message.title.value_or(texts::kApplicationTitle).c_str(), prompt.c_str());
  }
  if (message.buttons == MessageButtons::kOk) return MessageAnswer::kOk;
  // A single file's question offers no answer for all.
  if (message.buttons == MessageButtons::kYesNo && settings.answer == MessageAnswer::kYesToAll) {
    return MessageAnswer::kYes;
  }
  return settings.answer;
}

void HeadlessWindow::ShowProgress(const Progress& progress) {
  statuses.push_back(ProgressText(progress));
  // Counting comes before the comparison, so the first report is 1 and a setting of 0 does not
  // match it.
  if (++progress_reports == settings.abort_at_report) converting = false;
}

void HeadlessWindow::PumpEvents() {
  ++pumps;
  if (on_pump) on_pump(*this);
}

bool HeadlessWindow::Closing() const { return closing || StopRequested(); }

}  // namespace hexloom

// SPDX-License-Identifier: MIT
// WindowPort: the window operations the conversion job uses, so that the job
// runs the same behind the real window, a test's recorder or a console.
#ifndef HEXLOOM_CONVERSION_WINDOW_PORT_H_
#define HEXLOOM_CONVERSION_WINDOW_PORT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/digit_tables.h"

namespace hexloom {

enum class MessageIcon { kNone, kInformation, kQuestion };
enum class MessageButtons {
  kOk,
  kYesNo,
  kYesNoToAll,  // Yes, No, Yes to All, No to All
};
enum class MessageAnswer { kOk, kYes, kNo, kYesToAll, kNoToAll };

// A modal message box. Texts are UTF-8.
struct Message {
  std::string prompt;
  MessageIcon icon = MessageIcon::kNone;
  MessageButtons buttons = MessageButtons::kOk;
  // No is the default, of Yes and No.
  bool second_button_default = false;
  // None: the application title.
  std::optional<std::string> title = std::nullopt;

  bool operator==(const Message&) const = default;
};

// How far a conversion has got: `done` of `total` source bytes; in a batch
// of several files, also which one (counted from 1), of how many, and its
// name.
struct Progress {
  std::int64_t done = 0;
  std::int64_t total = 0;
  int file = 0;
  int files = 0;
  std::string name;
};

// The status line's text for `progress`: "done / total" in plain decimal
// digits, led by "file/files name " in a batch, the name as ShownName
// writes it.
std::string ProgressText(const Progress& progress);

class WindowPort {
 public:
  virtual ~WindowPort() = default;

  // Name, without directory, of the selected file; empty when none is.
  virtual std::string SelectedFileName() = 0;
  // Names of the selected files, in the list's order; none when none is.
  virtual std::vector<std::string> SelectedFileNames();
  // The directory whose files the file list shows.
  virtual std::string ListedDirectory() = 0;
  // Index (0 to 2) of the line layout option that is on.
  virtual int SelectedOption() = 0;
  virtual MessageAnswer ShowMessage(const Message& message) = 0;
  virtual void SetStatus(const std::string& text) = 0;
  // Shows how far the running conversion has got, as ProgressText says.
  virtual void ShowProgress(const Progress& progress) = 0;
  virtual void SetConvertCaption(const std::string& caption) = 0;
  // Runs every pending window event to its end.
  virtual void PumpEvents() = 0;
  // True once the window is closing (or the program was asked to stop): a
  // running conversion then ends at once, in whatever phase it is.
  virtual bool Closing() const = 0;
  // Makes the file list read its directory again.
  virtual void RefreshFileList() = 0;

  // The window's flag: true while a conversion encodes; cleared to abort.
  virtual bool Converting() const = 0;
  virtual void SetConverting(bool converting) = 0;

  virtual const DigitTable& HighDigit() const = 0;
  virtual const DigitTable& LowDigit() const = 0;
};

}  // namespace hexloom

#endif  // HEXLOOM_CONVERSION_WINDOW_PORT_H_

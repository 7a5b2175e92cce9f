// WindowPort: the window operations the conversion job uses, so that the job
// runs the same behind the real window, a test's recorder or a console.
#ifndef HEXLOOM_CONVERSION_WINDOW_PORT_H_
#define HEXLOOM_CONVERSION_WINDOW_PORT_H_

#include <cstdint>
#include <optional>
#include <string>

#include "core/digit_tables.h"

namespace hexloom {

enum class MessageIcon { kNone, kInformation, kQuestion };
enum class MessageButtons { kOk, kYesNo };
enum class MessageAnswer { kOk, kYes, kNo };

// A modal message box. Texts are UTF-8.
struct Message {
  std::string prompt;
  MessageIcon icon = MessageIcon::kNone;
  MessageButtons buttons = MessageButtons::kOk;
  bool second_button_default = false;
  std::optional<std::string> title = std::nullopt;  // none: the application title
};

class WindowPort {
 public:
  virtual ~WindowPort() = default;

  // Name, without directory, of the selected file; empty when none is.
  virtual std::string SelectedFileName() = 0;
  // The directory whose files the file list shows.
  virtual std::string ListedDirectory() = 0;
  // Index (0 to 2) of the line layout option that is on.
  virtual int SelectedOption() = 0;
  virtual MessageAnswer ShowMessage(const Message& message) = 0;
  virtual void SetStatus(const std::string& text) = 0;
  // Shows how far the running conversion has got: `done` of `total` source
  // bytes, as the status line's ProgressText(done, total).
  virtual void ShowProgress(std::int32_t done, std::int32_t total) = 0;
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

// The status line's progress text: "done / total" in plain decimal digits.
std::string ProgressText(std::int32_t done, std::int32_t total);

}  // namespace hexloom

#endif  // HEXLOOM_CONVERSION_WINDOW_PORT_H_

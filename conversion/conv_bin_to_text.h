// ConvBinToText: the program's one operation. Converts the file selected in
// the window into its dump text and stores it beside it as "name.bin",
// talking to the window only through WindowPort.
#ifndef HEXLOOM_CONVERSION_CONV_BIN_TO_TEXT_H_
#define HEXLOOM_CONVERSION_CONV_BIN_TO_TEXT_H_

#include "conversion/file_system.h"
#include "conversion/window_port.h"

namespace hexloom {

// How a conversion ended.
enum class ConversionOutcome {
  kFinished,  // the text is on disk under the destination's name
  kAborted,   // by the user; nothing was written
  kFailed,    // the error report was shown; nothing was written
  kRefused,   // nothing to do: no selection, or a refusal message was shown
  kDeclined,  // the user answered No to the overwrite question
};

// Runs one conversion to its end: refusals and the overwrite question come
// as messages, progress and the outcome in the status line, and any failure
// as the error report "code-description". Pumps the window's events every
// kProgressStep bytes, and between pieces of a long read; clearing
// Converting there aborts, and the destination stays as it was.
ConversionOutcome ConvBinToText(WindowPort& window, FileSystem& files = RealFileSystem());

}  // namespace hexloom

#endif  // HEXLOOM_CONVERSION_CONV_BIN_TO_TEXT_H_

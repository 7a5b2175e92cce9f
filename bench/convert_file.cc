// convert_file: runs the conversion job on one file without a window, for
// benchmarks and for checking the job from a shell.
//
//   convert_file [--mode 0|1|2] [--answer yes|no] [--abort-after N] SOURCE
//
// Prints each message box as "message: <title> | <prompt>", then the last
// status text and the number of progress reports. Exits 0 when the status
// reads "終了", 1 after the error report, 2 when the job returned early or was
// aborted, 64 on bad arguments.
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "conversion/conv_bin_to_text.h"
#include "conversion/window_port.h"
#include "core/digit_tables.h"
#include "core/path_names.h"

namespace hexloom {
namespace {

constexpr int kUsageError = 64;

class ConsoleWindow : public WindowPort {
 public:
  ConsoleWindow(std::string directory, std::string name, int option, bool answer_yes,
                long abort_after)
      : directory_(std::move(directory)),
        name_(std::move(name)),
        option_(option),
        answer_yes_(answer_yes),
        abort_after_(abort_after) {
    BuildDigitTables(high_, low_);
  }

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
    std::printf("message: %s | %s\n", message.title.value_or("hexloom").c_str(), prompt.c_str());
    if (message.buttons == MessageButtons::kOk) return MessageAnswer::kOk;
    return answer_yes_ ? MessageAnswer::kYes : MessageAnswer::kNo;
  }
  void SetStatus(const std::string& text) override {
    status_ = text;
    if (text.find(" / ") != std::string::npos) ++progress_reports_;
  }
  void SetConvertCaption(const std::string&) override {}
  void PumpEvents() override {
    if (++pumps_ == abort_after_) converting_ = false;
  }
  void RefreshFileList() override {}
  bool Converting() const override { return converting_; }
  void SetConverting(bool converting) override { converting_ = converting; }
  const DigitTable& HighDigit() const override { return high_; }
  const DigitTable& LowDigit() const override { return low_; }

  const std::string& status() const { return status_; }
  int progress_reports() const { return progress_reports_; }

 private:
  std::string directory_;
  std::string name_;
  int option_;
  bool answer_yes_;
  long abort_after_;
  DigitTable high_{};
  DigitTable low_{};
  std::string status_;
  int progress_reports_ = 0;
  long pumps_ = 0;
  bool converting_ = false;
};

int Usage() {
  std::fprintf(stderr,
               "usage: convert_file [--mode 0|1|2] [--answer yes|no] [--abort-after N] SOURCE\n");
  return kUsageError;
}

int Run(int argc, char** argv) {
  int option = 2;
  bool answer_yes = true;
  long abort_after = 0;
  std::string source;
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    const bool has_value = k + 1 < argc;
    if (arg == "--mode" && has_value) {
      const std::string value = argv[++k];
      if (value != "0" && value != "1" && value != "2") return Usage();
      option = value[0] - '0';
    } else if (arg == "--answer" && has_value) {
      const std::string value = argv[++k];
      if (value != "yes" && value != "no") return Usage();
      answer_yes = value == "yes";
    } else if (arg == "--abort-after" && has_value) {
      char* end = nullptr;
      abort_after = std::strtol(argv[++k], &end, 10);
      if (*end != '\0' || abort_after < 1) return Usage();
    } else if (source.empty() && !arg.empty() && arg[0] != '-') {
      source = arg;
    } else {
      return Usage();
    }
  }
  if (source.empty()) return Usage();

  ConsoleWindow window(DirectoryName(source), BaseName(source), option, answer_yes, abort_after);
  ConvBinToText(window);
  std::printf("status: %s\nprogress: %d\n", window.status().c_str(), window.progress_reports());
  if (window.status() == "終了") return 0;
  if (window.status() == "エラーで終了") return 1;
  return 2;
}

}  // namespace
}  // namespace hexloom

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");  // error descriptions in the user's language
  // A file size limit makes a write fail with EFBIG instead of killing us.
  std::signal(SIGXFSZ, SIG_IGN);
  return hexloom::Run(argc, argv);
}

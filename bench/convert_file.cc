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

#include "bench/console_window.h"
#include "conversion/conv_bin_to_text.h"
#include "core/path_names.h"

namespace hexloom {
namespace {

constexpr int kUsageError = 64;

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

// SPDX-License-Identifier: MIT
// hexloom-convert: the conversion without a window, for scripts and
// terminals (and the tests and benchmarks): the window's conversion job on
// files of one folder, its boxes written to stderr and answered as told.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "conversion/conv_bin_to_text.h"
#include "conversion/stop_request.h"
#include "conversion/worker.h"
#include "core/dump_encoder.h"
#include "core/path_names.h"
#include "tools/headless_window.h"

namespace hexloom {
namespace {

// Exit codes, one for each way a conversion can end.
constexpr int kExitFinished = 0;
constexpr int kExitFailed = 1;
constexpr int kExitRefused = 2;
constexpr int kExitDeclined = 3;
constexpr int kExitAborted = 4;
constexpr int kExitUnconfirmed = 5;
constexpr int kExitUsage = 64;

constexpr char kName[] = "hexloom-convert";

// Run uses this as a printf format: %d takes the progress step, the first %s the layout lines and
// the second the exit codes. The order must match that call, and a literal percent sign added here
// has to be written %%.
constexpr char kHelp[] =
    "Converts each SOURCE into its hex dump text, stored beside it under its name\n"
    "with \".bin\" in place of its extension, exactly as the Hexloom window does\n"
    "with the files selected in its list: several sources, all in one folder, are\n"
    "one batch, with one summary of the files that did not finish. A SOURCE given\n"
    "twice is converted once.\n"
    "\n"
    "Options:\n"
    "  --mode M          the line layout (see below; default the last)\n"
    "  --answer yes|all|no\n"
    "                    the answer to every overwrite question when a .bin file\n"
    "                    exists (default no: an existing file is kept); all is\n"
    "                    Yes to All to each question of a batch, so that only\n"
    "                    a dump it does not cover (a link's file, another\n"
    "                    user's) is asked about again\n"
    "  --abort-after N   press the abort button when the Nth progress report\n"
    "                    shows (reports come at display pace: at most one\n"
    "                    for every %d bytes, none for a conversion that ends\n"
    "                    within a few milliseconds)\n"
    "  --help            print this text and exit\n"
    "  --version         print the version and exit\n"
    "  --                end of options, for a SOURCE that starts with \"-\"\n"
    "\n"
    "Line layouts (M):\n"
    "%s"
    "\n"
    "Every message box goes to stderr as \"message: TITLE | PROMPT\" (CR and LF\n"
    "written as \\r and \\n); then stdout gets \"status: TEXT\", the status line's\n"
    "last text, and \"progress: N\", the number of progress reports.\n"
    "SIGTERM, SIGINT and SIGHUP abort at once, as closing the window does.\n"
    "\n"
    "Exit codes, for a batch the worst of its files (in this order, best first:\n"
    "%s):\n"
    "  0   finished: the dump is on disk\n"
    "  1   failed: an error report \"code-description\" was shown\n"
    "  2   refused or nothing to do (extension bin, missing or empty source,\n"
    "      source that is its own destination)\n"
    "  3   overwrite declined\n"
    "  4   aborted (--abort-after, or a signal)\n"
    "  5   the dump took its name, but the disk did not confirm it\n"
    "  64  bad arguments, or sources in more than one folder (said on stderr)\n";

// "0|1|2": the layouts' numbers.
std::string ModeChoices() {
  std::string choices;
  for (const LineLayout& layout : kLineLayouts) {
    if (!choices.empty()) choices += '|';
    choices += std::to_string(static_cast<int>(layout.mode));
  }
  return choices;
}

int ExitCode(ConversionOutcome outcome) {
  // There is no default case, so a compiler that checks enum switches can point out an outcome
  // added without a code. The return after the switch reports a value that matches no case as a
  // failure.
  switch (outcome) {
    case ConversionOutcome::kFinished:
      return kExitFinished;
    case ConversionOutcome::kFailed:
      return kExitFailed;
    case ConversionOutcome::kRefused:
      return kExitRefused;
    case ConversionOutcome::kDeclined:
      return kExitDeclined;
    case ConversionOutcome::kAborted:
      return kExitAborted;
    case ConversionOutcome::kUnconfirmed:
      return kExitUnconfirmed;
  }
  return kExitFailed;
}

// The exit codes in the order of the outcomes, best first, comma-separated.
std::string ExitCodesBestFirst() {
  std::string codes;
  for (const ConversionOutcome outcome : kOutcomesBestFirst) {
    if (!codes.empty()) codes += ", ";
    codes += std::to_string(ExitCode(outcome));
  }
  return codes;
}

std::string UsageLine() {
  return std::string("usage: ") + kName + " [--mode " + ModeChoices() +
         "] [--answer yes|all|no] [--abort-after N] [--] SOURCE...\n";
}

std::string LayoutLines() {
  std::string lines;
  for (const LineLayout& layout : kLineLayouts) {
    lines += "  " + std::to_string(static_cast<int>(layout.mode)) + "   ";
    lines += layout.width == 0
                 ? "all pairs on one line"
                 : "a line break after every " + std::to_string(layout.width) + " bytes";
    lines += '\n';
  }
  return lines;
}

// Says what was wrong with the arguments, then how they go.
int Usage(const std::string& problem) {
  std::fprintf(stderr, "%s: %s\n%s", kName, problem.c_str(), UsageLine().c_str());
  return kExitUsage;
}

// Whether `a` and `b` name the same folder: spelled the same once "." and
// ".." are worked out, or the same directory on disk.
bool SameFolder(const std::string& a, const std::string& b, const std::string& here) {
  // Spelling settles it even for a folder that does not exist, where stat would fail for both
  // paths.
  if (CleanPath(a, here) == CleanPath(b, here)) return true;
  struct stat info_a {};
  struct stat info_b {};
  // stat follows symbolic links, so a link and its target compare equal. Inode numbers repeat
  // across file systems, so the device has to match too; if either stat fails, the folders count
  // as different.
  return ::stat(a.c_str(), &info_a) == 0 && ::stat(b.c_str(), &info_b) == 0 &&
         info_a.st_dev == info_b.st_dev && info_a.st_ino == info_b.st_ino;
}

// The folder the process is in ("/" when it is gone: then only the
// spelling compares).
std::string CurrentFolder() {
  // With a null buffer and size 0, getcwd allocates what the path needs (an extension that glibc
  // provides), so the result is copied and then freed here. Freeing null after a failure does
  // nothing.
  char* here = ::getcwd(nullptr, 0);
  std::string folder = here != nullptr ? here : "/";
  std::free(here);
  return folder;
}

// The layout numbered `value`, if there is one.
std::optional<int> ParseMode(const std::string& value) {
  for (const LineLayout& layout : kLineLayouts) {
    // Comparing text instead of parsing a number accepts just the spelling that ModeChoices
    // prints: "01", "+1" and " 1" are refused even if there is a layout 1.
    if (value == std::to_string(static_cast<int>(layout.mode))) {
      return static_cast<int>(layout.mode);
    }
  }
  return std::nullopt;
}

// Nothing is converted until the whole command line has passed its checks, so a usage error cannot
// leave a batch half done. When an option is repeated, its last value counts.
int Run(int argc, char** argv) {
  int option = static_cast<int>(kLineLayouts.back().mode);
  MessageAnswer answer = MessageAnswer::kNo;
  int abort_after = 0;
  std::vector<std::string> sources;
  bool options_ended = false;
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    // Options and sources may be mixed. An empty argument counts as a source and is tested for
    // before arg[0] is looked at; a lone "-" goes on to the unknown option message. After "--"
    // everything is a source, even "--help".
    if (options_ended || arg.empty() || arg[0] != '-') {
      sources.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    if (arg == "--help") {
      std::fputs(UsageLine().c_str(), stdout);
      std::printf(kHelp, static_cast<int>(kProgressStep), LayoutLines().c_str(),
                  ExitCodesBestFirst().c_str());
      return kExitFinished;
    }
    if (arg == "--version") {
      std::printf("%s %s\n", kName, HEXLOOM_VERSION);
      return kExitFinished;
    }
    // Unknown names are refused before a value is looked for, so a misspelt option at the end is
    // called unknown, not short of a value. Past this point the final else can only mean
    // --abort-after.
    if (arg != "--mode" && arg != "--answer" && arg != "--abort-after") {
      return Usage("unknown option " + arg);
    }
    if (k + 1 == argc) return Usage(arg + " needs a value");
    // The next argument is the value whatever it looks like: in "--mode --help" it is "--help",
    // which ParseMode refuses. Advancing k keeps the loop from reading it again as an argument.
    const std::string value = argv[++k];
    if (arg == "--mode") {
      const std::optional<int> mode = ParseMode(value);
      if (!mode) return Usage("--mode takes " + ModeChoices() + ", not \"" + value + "\"");
      option = *mode;
    } else if (arg == "--answer") {
      if (value == "yes") {
        answer = MessageAnswer::kYes;
      } else if (value == "all") {
        answer = MessageAnswer::kYesToAll;
      } else if (value == "no") {
        answer = MessageAnswer::kNo;
      } else {
        return Usage("--answer takes yes|all|no, not \"" + value + "\"");
      }
    } else {
      char* end = nullptr;
      const long count = std::strtol(value.c_str(), &end, 10);
      // strtol stops at the first character it cannot use: for "12x", end points at the x. An
      // empty value leaves end on the terminator, so it needs its own test. The upper bound keeps
      // the cast to int below from changing the number.
      if (value.empty() || *end != '\0' || count < 1 || count > INT32_MAX) {
        return Usage("--abort-after takes a count from 1, not \"" + value + "\"");
      }
      abort_after = static_cast<int>(count);
    }
  }
  if (sources.empty()) return Usage("no SOURCE given");
  const std::string here = CurrentFolder();
  const std::string directory = DirectoryName(sources.front());
  std::vector<std::string> names;
  for (const std::string& source : sources) {
    if (!SameFolder(DirectoryName(source), directory, here)) {
      return Usage("sources in more than one folder: " + directory + " and " +
                   DirectoryName(source));
    }
    const std::string name = BaseName(source);
    // All sources share one folder by now, so the base name alone identifies a file: "d/a.txt" and
    // "./d/a.txt" become one entry. The first mention fixes its place in the batch.
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }

  HeadlessWindow window({.directory = directory,
                         .selected = names,
                         .option = option,
                         .answer = answer,
                         .abort_at_report = abort_after,
                         .print_messages = true});
  const ConversionOutcome outcome = ConvBinToText(window);
  std::printf("status: %s\nprogress: %d\n", window.status().c_str(), window.progress_reports);
  return ExitCode(outcome);
}

}  // namespace
}  // namespace hexloom

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");  // error descriptions in the user's language
  // A file size limit makes a write fail with EFBIG instead of killing us.
  std::signal(SIGXFSZ, SIG_IGN);
  // Installed before Run, so that a signal during the conversion no longer ends the process by
  // default. The returned descriptor is not needed here, as HeadlessWindow::Closing asks
  // StopRequested instead of waiting on it.
  hexloom::InstallStopRequestHandlers();
  const int code = hexloom::Run(argc, argv);
  // An abort leaves the worker to finish on its own; it may still use what
  // static destructors would take away.
  if (hexloom::RunningWorkerThreads() > 0) {
    // _Exit need not flush stdio as a normal return does, so the status and progress lines could
    // be lost while still buffered, as when stdout is a pipe. A null argument flushes every open
    // output stream.
    std::fflush(nullptr);
    std::_Exit(code);
  }
  return code;
}

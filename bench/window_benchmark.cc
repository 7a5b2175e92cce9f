// SPDX-License-Identifier: MIT
// window_benchmark: what the window adds to a conversion. The same file is
// converted in one process through the real window (selected in the file
// list, convert button pressed) and through the job with a bare window port,
// so the two differ only in what the window does at each progress step:
// status text, pumping events, repainting, and the overwrite question, which
// the window shows as a real box, answered Yes the moment it shows. Every run
// replaces the dump of the run before. Start-up is not timed.
//
//   QT_QPA_PLATFORM=offscreen window_benchmark [--size_mib=N] [benchmark flags]
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "conversion/conv_bin_to_text.h"
#include "conversion/program_texts.h"
#include "tests/support/listing_wait.h"
#include "tests/support/message_box_answerer.h"
#include "tools/headless_window.h"
#include "ui/application.h"
#include "ui/file_list.h"
#include "ui/form1.h"

namespace {

constexpr char kSourceName[] = "source.dat";

std::string g_directory;  // holds the source; set up in main

bool ConvertHeadless() {
  hexloom::HeadlessWindow window({.directory = g_directory,
                                  .selected = {kSourceName},
                                  .answer = hexloom::MessageAnswer::kYes});
  return hexloom::ConvBinToText(window) == hexloom::ConversionOutcome::kFinished;
}

void BM_ConvertHeadless(benchmark::State& state) {
  for ([[maybe_unused]] auto _ : state) {
    if (!ConvertHeadless()) state.SkipWithError("conversion failed");
  }
}

void BM_ConvertThroughWindow(benchmark::State& state) {
  const auto answerer = hexloom::testing::MessageBoxAnswerer::Always(QMessageBox::Yes);
  hexloom::Form1 form;
  form.show();
  if (!hexloom::testing::WaitForListing(form)) {
    state.SkipWithError("the folder's listing did not show");
    return;
  }
  const auto found = form.File1()->findItems(kSourceName, Qt::MatchExactly);
  if (found.isEmpty()) {
    state.SkipWithError("source not listed");
    return;
  }
  form.File1()->setCurrentItem(found.first());
  for ([[maybe_unused]] auto _ : state) {
    form.Command1()->click();
    if (form.Label1()->text() != QString::fromUtf8(hexloom::texts::kFinishedStatus))
      state.SkipWithError("conversion failed");
  }
}

BENCHMARK(BM_ConvertHeadless)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ConvertThroughWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  long size_mib = 256;
  for (int k = 1; k < argc; ++k) {
    if (std::strncmp(argv[k], "--size_mib=", 11) == 0) size_mib = std::atol(argv[k] + 11);
  }
  QApplication app(argc, argv);
  hexloom::SetUpApplication(app);
  benchmark::Initialize(&argc, argv);

  std::string pattern = QDir::tempPath().toStdString() + "/hexloom-bench-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr || size_mib < 1) return 1;
  g_directory = pattern;
  {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size_mib) << 20);
    std::mt19937 random(1);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    std::FILE* file = std::fopen((g_directory + "/" + kSourceName).c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
      return 1;
    }
    std::fclose(file);
  }
  QDir::setCurrent(QString::fromStdString(g_directory));  // where the window starts
  if (!ConvertHeadless()) return 1;                       // every timed run replaces a dump

  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  QDir(QString::fromStdString(g_directory)).removeRecursively();
  return 0;
}

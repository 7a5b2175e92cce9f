// SPDX-License-Identifier: MIT
// file_list_benchmark: the file list's own work with a folder of many files,
// which the window's thread does at the end of every batch: filling the list,
// choosing every file (Ctrl+A), reading the choice back (as a batch starts)
// and choosing a set of names again (as after a drop). No disk: the listing
// is made up.
//
//   QT_QPA_PLATFORM=offscreen file_list_benchmark [benchmark flags]
#include <benchmark/benchmark.h>

#include <QApplication>
#include <string>
#include <utility>
#include <vector>

#include "files/listed_files.h"
#include "ui/file_list.h"

namespace {

hexloom::DirectoryListing Listing(int files) {
  hexloom::DirectoryListing listing;
  for (int k = 0; k < files; ++k) {
    std::string name = std::to_string(100000 + k);
    name += ".dat";
    listing.files.push_back(std::move(name));
  }
  return listing;
}

void BM_Fill(benchmark::State& state) {
  const hexloom::DirectoryListing listing = Listing(static_cast<int>(state.range(0)));
  hexloom::FileList list;
  list.show();
  for ([[maybe_unused]] auto _ : state) list.setDirectory("/nowhere", listing);
}

void BM_SelectAllAndReadBack(benchmark::State& state) {
  const hexloom::DirectoryListing listing = Listing(static_cast<int>(state.range(0)));
  hexloom::FileList list;
  list.show();
  list.setDirectory("/nowhere", listing);
  for ([[maybe_unused]] auto _ : state) {
    list.clearSelection();
    list.selectAll();
    benchmark::DoNotOptimize(list.selectedFileNames());
  }
}

void BM_SelectFiles(benchmark::State& state) {
  const hexloom::DirectoryListing listing = Listing(static_cast<int>(state.range(0)));
  hexloom::FileList list;
  list.show();
  list.setDirectory("/nowhere", listing);
  // Every other file: as many runs as files chosen.
  std::vector<std::string> names;
  for (std::size_t k = 0; k < listing.files.size(); k += 2) names.push_back(listing.files[k]);
  for ([[maybe_unused]] auto _ : state) benchmark::DoNotOptimize(list.selectFiles(names));
}

BENCHMARK(BM_Fill)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectAllAndReadBack)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectFiles)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

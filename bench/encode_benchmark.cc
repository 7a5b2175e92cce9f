// SPDX-License-Identifier: MIT
// Encoder throughput on a 64 MiB random buffer, in source bytes per second,
// against the one-byte-at-a-time loop and a plain copy of the dump's size.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/digit_tables.h"
#include "core/dump_encoder.h"

namespace hexloom {
namespace {

constexpr std::size_t kSourceSize = std::size_t{64} << 20;

const std::vector<std::uint8_t>& Source() {
  static const std::vector<std::uint8_t> source = [] {
    std::vector<std::uint8_t> bytes(kSourceSize);
    std::mt19937_64 engine(42);
    for (std::size_t k = 0; k < bytes.size(); k += 8) {
      const std::uint64_t word = engine();
      std::memcpy(&bytes[k], &word, 8);
    }
    return bytes;
  }();
  return source;
}

// The dump buffer, touched once so that page faults stay out of the figures.
std::vector<std::uint8_t> DumpBufferFor(BreakMode mode) {
  return std::vector<std::uint8_t>(
      static_cast<std::size_t>(DumpSize(static_cast<std::int64_t>(kSourceSize), mode)), 0);
}

// Arguments: the layout's mode and the kernel; the kernel's name is the label.
void BM_EncodeDump(benchmark::State& state) {
  const auto mode = static_cast<BreakMode>(state.range(0));
  const auto kernel = static_cast<DumpKernel>(state.range(1));
  state.SetLabel(std::string(DumpKernelName(kernel)));
  const DigitTables tables = MakeDigitTables();
  const auto& source = Source();
  auto dump = DumpBufferFor(mode);
  const ProgressHook hook = [](std::int64_t, std::int64_t) { return true; };
  for ([[maybe_unused]] auto _ : state) {
    EncodeDump(source, mode, tables.high, tables.low, dump, hook, kernel);
    benchmark::DoNotOptimize(dump.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kSourceSize));
}

// The loop exactly as the algorithm reads: two look-ups and three stores per
// byte, then the break test and the progress test.
void BM_ReferenceLoop(benchmark::State& state) {
  const auto mode = static_cast<BreakMode>(state.range(0));
  const std::int32_t width = LineWidth(mode);
  const DigitTables tables = MakeDigitTables();
  const auto& source = Source();
  auto dump = DumpBufferFor(mode);
  const ProgressHook hook = [](std::int64_t, std::int64_t) { return true; };
  const auto len = static_cast<std::int32_t>(source.size());
  for ([[maybe_unused]] auto _ : state) {
    std::int32_t i = 0;
    std::uint8_t* out = dump.data();
    bool ended_line = false;
    for (std::int32_t j = 0; j < len; ++j) {
      const std::uint8_t b = source[static_cast<std::size_t>(j)];
      out[i] = tables.high[b];
      out[i + 1] = tables.low[b];
      out[i + 2] = ' ';
      i += 3;
      ended_line = width != 0 && (j + 1) % width == 0;
      if (ended_line) {
        out[i - 1] = '\r';
        out[i] = '\n';
        i += 1;
      }
      if ((j + 1) % kProgressStep == 0 && !hook(j + 1, len)) break;
    }
    if (!ended_line) {
      out[i - 1] = '\r';
      out[i] = '\n';
    }
    benchmark::DoNotOptimize(dump.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kSourceSize));
}

// Copying a buffer of the dump's size: what memory bandwidth allows.
void BM_MemcpyOutput(benchmark::State& state) {
  const auto mode = static_cast<BreakMode>(state.range(0));
  const auto from = DumpBufferFor(mode);
  auto to = DumpBufferFor(mode);
  for ([[maybe_unused]] auto _ : state) {
    std::memcpy(to.data(), from.data(), to.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kSourceSize));
}

void LayoutArgs(benchmark::internal::Benchmark* bench) {
  bench->ArgName("mode");
  for (const LineLayout& layout : kLineLayouts) bench->Arg(static_cast<int>(layout.mode));
}

// Every layout on the given kernels.
void KernelArgs(benchmark::internal::Benchmark* bench, const std::vector<DumpKernel>& kernels) {
  bench->ArgNames({"mode", "kernel"});
  for (DumpKernel kernel : kernels) {
    for (const LineLayout& layout : kLineLayouts) {
      bench->Args({static_cast<int>(layout.mode), static_cast<int>(kernel)});
    }
  }
}

void FastestKernelArgs(benchmark::internal::Benchmark* bench) {
  KernelArgs(bench, {AvailableDumpKernels().back()});
}

void EveryKernelArgs(benchmark::internal::Benchmark* bench) {
  KernelArgs(bench, AvailableDumpKernels());
}

BENCHMARK(BM_EncodeDump)->Apply(FastestKernelArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceLoop)->Apply(LayoutArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyOutput)->Apply(LayoutArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeDump)
    ->Name("BM_DumpKernel")
    ->Apply(EveryKernelArgs)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace hexloom

BENCHMARK_MAIN();

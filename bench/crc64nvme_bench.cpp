// Throughput of the CRC-64/NVME versions on a 256 MiB buffer, larger than any cache, so the
// folding version shows whether it keeps up with memory.
//
//   build/bench/bench_crc64nvme --benchmark_min_time=2
//
// Reports bytes_per_second for each version.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "checksum/crc64nvme.hpp"

namespace {

// Four benchmarks share one templated loop and differ only in the checksum function passed to it
// as a template argument. They read the same pseudo-random buffer, which is filled once on first
// use and kept for the rest of the run, so their figures can be compared.
constexpr size_t kBufferSize = size_t{256} << 20;

const std::vector<unsigned char>& buffer() {
  static const std::vector<unsigned char> data = [] {
    std::vector<unsigned char> d(kBufferSize);
    std::mt19937_64 rng(2024);
    // One 64-bit draw fills eight bytes, lowest byte first. The inner loop checks no bound of its
    // own and relies on kBufferSize being a multiple of 8.
    for (size_t i = 0; i < d.size(); i += 8) {
      uint64_t r = rng();
      for (size_t j = 0; j < 8; ++j, r >>= 8) d[i + j] = static_cast<unsigned char>(r);
    }
    return d;
  }();
  return data;
}

template <uint64_t (*CRC)(uint64_t, const void*, size_t)>
void run(benchmark::State& state) {
  // Fetched ahead of the timed loop, so that filling the buffer isn't measured.
  const auto& data = buffer();
  for (auto _ : state) {
    benchmark::DoNotOptimize(CRC(0, data.data(), data.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(data.size()));
}

void BM_Reference(benchmark::State& state) {
  run<orvak::checksum::crc64nvmeReference>(state);
}
void BM_Slicing(benchmark::State& state) {
  run<orvak::checksum::crc64nvmeSlicing>(state);
}
void BM_Folding(benchmark::State& state) {
  if (!orvak::checksum::crc64nvmeFoldingSupported()) {
    // SkipWithError only marks the run as skipped; the return keeps the folding code from running.
    state.SkipWithError("this CPU has no carry-less multiplication");
    return;
  }
  run<orvak::checksum::crc64nvmeFolding>(state);
}
void BM_Fastest(benchmark::State& state) {
  run<orvak::checksum::crc64nvme>(state);
}

BENCHMARK(BM_Reference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Slicing)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Folding)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fastest)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

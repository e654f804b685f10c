// The import of the largest input the store holds: 1000 beacons of every type
// with a timestamp frame every 10 beacons (about 2 MB of KISS bytes), against a
// baseline that only cuts and unescapes the same bytes.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <unistd.h>

#include "input/kiss_import.h"
#include "telemetry/record_store.h"
#include "tools/pass_generator.h"

namespace {

using vornal::input::KissImporter;
using vornal::telemetry::RecordStore;

struct MaximalPass {
  std::vector<std::uint8_t> bytes;
  std::int64_t frames = 0;  // non-empty pieces: beacons and timestamp frames

  MaximalPass() {
    vornal::tools::PassOptions options;
    options.countPerType = vornal::telemetry::kRecordCapacity;
    options.timestampEvery = 10;
    options.durationSeconds = 86400;
    bytes = vornal::tools::generatePass(options);
    for (auto piece : vornal::input::cutAtFend(bytes)) frames += piece.empty() ? 0 : 1;
  }
};

const MaximalPass& maximalPass() {
  static const MaximalPass pass;
  return pass;
}

// The same frames with a type byte no decoder takes: logged, never decoded.
const std::vector<std::uint8_t>& undecodedPass() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> out{vornal::input::kFend};
    for (auto piece : vornal::input::cutAtFend(maximalPass().bytes)) {
      if (piece.empty()) continue;
      // Bytes 0..5 of a generated frame never need escaping, so byte 5 is the type.
      std::vector<std::uint8_t> frame(piece.begin(), piece.end());
      if (frame[0] != vornal::input::kTimestampCommand && frame.size() > 5) frame[5] = 99;
      out.insert(out.end(), frame.begin(), frame.end());
      out.push_back(vornal::input::kFend);
    }
    return out;
  }();
  return bytes;
}

// The same bytes as a file, removed when the program ends.
struct PassFile {
  std::string path;
  PassFile() {
    path = (std::filesystem::temp_directory_path() /
            ("vornal_bench_import_" + std::to_string(::getpid()) + ".kss"))
               .string();
    const auto& bytes = maximalPass().bytes;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ~PassFile() {
    std::error_code ec;
    std::filesystem::remove(path, ec);
  }
};

RecordStore& sharedStore() {
  static RecordStore store;  // 32 MB: allocated once, as in the program
  return store;
}

void reportThroughput(benchmark::State& state) {
  const auto& pass = maximalPass();
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(pass.bytes.size()));
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(pass.frames), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["input_MB"] = static_cast<double>(pass.bytes.size()) / 1e6;
}

// A whole import: cutting, unescaping, hex dump, debug log, decoding into the
// store. Emptying the store and creating the importer are not timed.
void BM_ImportBytes(benchmark::State& state) {
  const auto& pass = maximalPass();
  RecordStore& store = sharedStore();
  for (auto _ : state) {
    state.PauseTiming();
    store.resetStore();
    auto importer = std::make_unique<KissImporter>(store);
    state.ResumeTiming();

    importer->readKissBytes(pass.bytes);
    benchmark::DoNotOptimize(importer->debugLog().data());

    state.PauseTiming();
    importer.reset();
    state.ResumeTiming();
  }
  reportThroughput(state);
}
BENCHMARK(BM_ImportBytes)->Unit(benchmark::kMillisecond);

// The import's own share: the same frames, cut, unescaped, dumped and logged,
// but of an unknown type, so no decoder runs and no record is written.
void BM_ImportUndecoded(benchmark::State& state) {
  const auto& bytes = undecodedPass();
  RecordStore& store = sharedStore();
  for (auto _ : state) {
    state.PauseTiming();
    store.resetStore();
    auto importer = std::make_unique<KissImporter>(store);
    state.ResumeTiming();

    importer->readKissBytes(bytes);
    benchmark::DoNotOptimize(importer->debugLog().data());

    state.PauseTiming();
    importer.reset();
    state.ResumeTiming();
  }
  reportThroughput(state);
}
BENCHMARK(BM_ImportUndecoded)->Unit(benchmark::kMillisecond);

// The same, reading the bytes from a file first.
void BM_ImportFile(benchmark::State& state) {
  static const PassFile file;
  RecordStore& store = sharedStore();
  for (auto _ : state) {
    state.PauseTiming();
    store.resetStore();
    auto importer = std::make_unique<KissImporter>(store);
    state.ResumeTiming();

    auto error = importer->readKissFile(file.path);
    benchmark::DoNotOptimize(error);
    benchmark::DoNotOptimize(importer->debugLog().data());

    state.PauseTiming();
    importer.reset();
    state.ResumeTiming();
  }
  if (store.recordCount(1) != vornal::telemetry::kRecordCapacity) state.SkipWithError("file not imported");
  reportThroughput(state);
}
BENCHMARK(BM_ImportFile)->Unit(benchmark::kMillisecond);

// Baseline: only what any KISS reader must do, cutting at FEND and undoing the
// escapes into a frame-sized scratch buffer.
void BM_CutAndUnescape(benchmark::State& state) {
  const auto& pass = maximalPass();
  std::array<std::uint8_t, 513> scratch{};
  for (auto _ : state) {
    std::size_t total = 0;
    for (auto piece : vornal::input::cutAtFend(pass.bytes)) {
      std::size_t length = 0;
      for (std::size_t i = 0; i < piece.size(); ++i) {
        std::uint8_t byte = piece[i];
        if (byte == vornal::input::kFesc && i + 1 < piece.size()) {
          if (piece[i + 1] == vornal::input::kTfend) {
            byte = vornal::input::kFend;
            ++i;
          } else if (piece[i + 1] == vornal::input::kTfesc) {
            ++i;
          }
        }
        if (length < scratch.size()) scratch[length] = byte;
        ++length;
      }
      total += length;
      benchmark::DoNotOptimize(scratch.data());
    }
    benchmark::DoNotOptimize(total);
  }
  reportThroughput(state);
}
BENCHMARK(BM_CutAndUnescape)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

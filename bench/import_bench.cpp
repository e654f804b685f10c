// The import of the largest input the store holds: 1000 beacons of every type
// with a timestamp frame every 10 beacons (about 1.4 MB of KISS bytes), against
// baselines that only cut and unescape the same bytes, from memory and from the
// file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdint>
#include <cstring>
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

const PassFile& passFile() {
  static const PassFile file;
  return file;
}

RecordStore& sharedStore() {
  static RecordStore store{vornal::telemetry::kRecordCapacity};  // allocated once, as in the program
  return store;
}

void reportThroughput(benchmark::State& state) {
  const auto& pass = maximalPass();
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(pass.bytes.size()));
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(pass.frames), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["input_MB"] = static_cast<double>(pass.bytes.size()) / 1e6;
}

// Times one import into a freshly reset store with a new importer; the reset
// and the importer's construction and destruction are left out of the time.
template <typename Import>
void timeImports(benchmark::State& state, RecordStore& store, Import&& import) {
  for (auto _ : state) {
    state.PauseTiming();
    store.resetStore();
    auto importer = std::make_unique<KissImporter>(store);
    state.ResumeTiming();

    import(*importer);
    benchmark::DoNotOptimize(importer->debugLog().data());

    state.PauseTiming();
    importer.reset();
    state.ResumeTiming();
  }
}

// A whole import: cutting, unescaping, hex dump, debug log, decoding into the
// store. Emptying the store and creating the importer are not timed.
void BM_ImportBytes(benchmark::State& state) {
  const MaximalPass& pass = maximalPass();
  timeImports(state, sharedStore(),
              [&pass](KissImporter& importer) { importer.readKissBytes(pass.bytes); });
  reportThroughput(state);
}
BENCHMARK(BM_ImportBytes)->Unit(benchmark::kMillisecond);

// The import's own share: the same frames, cut, unescaped, dumped and logged,
// but of an unknown type, so no decoder runs and no record is written.
void BM_ImportUndecoded(benchmark::State& state) {
  const auto& bytes = undecodedPass();
  timeImports(state, sharedStore(),
              [&bytes](KissImporter& importer) { importer.readKissBytes(bytes); });
  reportThroughput(state);
}
BENCHMARK(BM_ImportUndecoded)->Unit(benchmark::kMillisecond);

// The same, reading the bytes from a file first.
void BM_ImportFile(benchmark::State& state) {
  const PassFile& file = passFile();
  RecordStore& store = sharedStore();
  timeImports(state, store, [&file](KissImporter& importer) {
    auto error = importer.readKissFile(file.path);
    benchmark::DoNotOptimize(error);
  });
  if (store.recordCount(vornal::telemetry::BeaconType(1)) != vornal::telemetry::kRecordCapacity) state.SkipWithError("file not imported");
  reportThroughput(state);
}
BENCHMARK(BM_ImportFile)->Unit(benchmark::kMillisecond);

// The same with the log's memory handed from one import to the next, as a
// caller that imports again and again can do (KissImporter::reuseDebugLogRoom):
// the log's pages are taken once, not at every import.
void BM_ImportFileRoomReused(benchmark::State& state) {
  const PassFile& file = passFile();
  RecordStore& store = sharedStore();
  std::string room;
  for (auto _ : state) {
    state.PauseTiming();
    store.resetStore();
    auto importer = std::make_unique<KissImporter>(store);
    importer->reuseDebugLogRoom(std::move(room));
    state.ResumeTiming();

    auto error = importer->readKissFile(file.path);
    benchmark::DoNotOptimize(error);
    benchmark::DoNotOptimize(importer->debugLog().data());

    state.PauseTiming();
    room = importer->takeDebugLog();
    importer.reset();
    state.ResumeTiming();
  }
  if (store.recordCount(vornal::telemetry::BeaconType(1)) != vornal::telemetry::kRecordCapacity) state.SkipWithError("file not imported");
  reportThroughput(state);
}
BENCHMARK(BM_ImportFileRoomReused)->Unit(benchmark::kMillisecond);

// The same without a kept log, as the batch command imports without --log: no
// log line or hex dump is made at all.
void BM_ImportFileWithoutLog(benchmark::State& state) {
  const PassFile& file = passFile();
  RecordStore& store = sharedStore();
  timeImports(state, store, [&file](KissImporter& importer) {
    importer.setDebugLogKept(false);
    auto error = importer.readKissFile(file.path);
    benchmark::DoNotOptimize(error);
  });
  if (store.recordCount(vornal::telemetry::BeaconType(1)) != vornal::telemetry::kRecordCapacity) state.SkipWithError("file not imported");
  reportThroughput(state);
}
BENCHMARK(BM_ImportFileWithoutLog)->Unit(benchmark::kMillisecond);

// Cuts at FEND and undoes the escapes of every piece into a frame-sized scratch
// buffer: the least that any KISS reader does with the bytes, done as well as
// the importer does it (runs between FEND and FESC found with memchr and copied
// whole, no allocation), so the baseline is not slowed by a naive loop.
std::size_t cutAndUnescape(std::span<const std::uint8_t> bytes, std::array<std::uint8_t, 513>& scratch) {
  using vornal::input::kFend;
  using vornal::input::kFesc;
  using vornal::input::kTfend;
  using vornal::input::kTfesc;
  const auto find = [](const std::uint8_t* from, const std::uint8_t* to, std::uint8_t byte) {
    return static_cast<const std::uint8_t*>(std::memchr(from, byte, static_cast<std::size_t>(to - from)));
  };
  std::size_t total = 0;
  const std::uint8_t* begin = bytes.data();
  const std::uint8_t* const end = begin + bytes.size();
  while (const std::uint8_t* fend = find(begin, end, kFend)) {
    std::size_t length = 0;
    const std::uint8_t* in = begin;
    while (in != fend) {
      const std::uint8_t* fesc = find(in, fend, kFesc);
      const std::uint8_t* runEnd = fesc != nullptr ? fesc : fend;
      const auto run = static_cast<std::size_t>(runEnd - in);
      if (length < scratch.size()) std::memcpy(scratch.data() + length, in, std::min(run, scratch.size() - length));
      length += run;
      in = runEnd;
      if (in == fend) break;
      std::uint8_t byte = kFesc;
      if (++in != fend && (*in == kTfend || *in == kTfesc)) byte = *in++ == kTfend ? kFend : kFesc;
      if (length < scratch.size()) scratch[length] = byte;
      ++length;
    }
    total += length;
    benchmark::DoNotOptimize(scratch.data());
    begin = fend + 1;
  }
  return total;
}

// Baseline for BM_ImportBytes: cutting and unescaping the bytes in memory.
void BM_CutAndUnescape(benchmark::State& state) {
  const auto& pass = maximalPass();
  std::array<std::uint8_t, 513> scratch{};
  for (auto _ : state) {
    std::size_t total = cutAndUnescape(pass.bytes, scratch);
    benchmark::DoNotOptimize(total);
  }
  reportThroughput(state);
}
BENCHMARK(BM_CutAndUnescape)->Unit(benchmark::kMillisecond);

// Baseline for BM_ImportFile: reading the file whole, as the importer does,
// then cutting and unescaping.
void BM_ReadCutAndUnescape(benchmark::State& state) {
  const PassFile& file = passFile();
  std::array<std::uint8_t, 513> scratch{};
  std::vector<std::uint8_t> bytes;
  for (auto _ : state) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.path.c_str(), "rb"), &std::fclose);
    if (!in) {
      state.SkipWithError("pass file cannot be read");
      break;
    }
    bytes.resize(static_cast<std::size_t>(std::filesystem::file_size(file.path)));
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), in.get()));
    std::size_t total = cutAndUnescape(bytes, scratch);
    benchmark::DoNotOptimize(total);
    bytes = {};  // the importer's buffer does not outlive the import either
  }
  reportThroughput(state);
}
BENCHMARK(BM_ReadCutAndUnescape)->Unit(benchmark::kMillisecond);

// The import command's first step after a maximal input: emptying the store.
void BM_ResetAfterMaximalImport(benchmark::State& state) {
  const auto& pass = maximalPass();
  RecordStore& store = sharedStore();
  for (auto _ : state) {
    state.PauseTiming();
    store.resetStore();
    KissImporter(store).readKissBytes(pass.bytes);
    state.ResumeTiming();

    store.resetStore();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ResetAfterMaximalImport)->Unit(benchmark::kMillisecond);

// A store of the import's capacity made, emptied and given back, as a program
// run does once (target: under 0.3 ms). Memory no record reaches is never
// touched, so this does not grow with the capacity's unused part.
void BM_BuildAndEmptyStore(benchmark::State& state) {
  for (auto _ : state) {
    RecordStore store(vornal::telemetry::kRecordCapacity);
    store.resetStore();
    benchmark::DoNotOptimize(&store);
  }
}
BENCHMARK(BM_BuildAndEmptyStore)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

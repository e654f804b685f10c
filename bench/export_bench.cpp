// The exports of a full store (1000 records of every type: 11 CSV files of 1001
// lines each, and the TLM report), and the batch command end to end on the
// largest input the store holds against the same command's import alone.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "cli/batch_command.h"
#include "export/csv_export.h"
#include "export/tlm_report.h"
#include "input/kiss_import.h"
#include "telemetry/beacon_definitions.h"
#include "telemetry/record_store.h"
#include "tools/pass_generator.h"

namespace {

namespace fs = std::filesystem;
using vornal::telemetry::RecordStore;

// A folder of its own for everything the benchmarks write, with the maximal
// pass in it as a file; removed when the program ends.
struct Workspace {
  fs::path folder;
  std::string passPath;
  std::int64_t passBytes = 0;

  Workspace() {
    folder = fs::temp_directory_path() / ("vornal_bench_export_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    vornal::tools::PassOptions options;
    options.countPerType = vornal::telemetry::kRecordCapacity;
    options.timestampEvery = 10;
    options.durationSeconds = 86400;
    const std::vector<std::uint8_t> bytes = vornal::tools::generatePass(options);
    passBytes = static_cast<std::int64_t>(bytes.size());
    passPath = (folder / "pass.kss").string();
    std::ofstream(passPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ~Workspace() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

const Workspace& workspace() {
  static const Workspace space;
  return space;
}

// The maximal pass imported once; the export benchmarks only read it.
const RecordStore& fullStore() {
  static const RecordStore& store = [] () -> const RecordStore& {
    static RecordStore filled{vornal::telemetry::kRecordCapacity};
    vornal::input::KissImporter importer(filled);
    if (importer.readKissFile(workspace().passPath)) filled.resetStore();
    return filled;
  }();
  return store;
}

bool storeIsFull(benchmark::State& state) {
  for (const auto type : vornal::telemetry::kBeaconTypes) {
    if (fullStore().recordCount(type) != vornal::telemetry::kRecordCapacity) {
      state.SkipWithError("the maximal pass did not fill the store");
      return false;
    }
  }
  return true;
}

// Written output goes nowhere, and every write succeeds: the command checks that
// its standard output arrived (a stream without a buffer would fail it).
class DiscardBuffer : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

std::ostream& discard() {
  static DiscardBuffer buffer;
  static std::ostream stream(&buffer);
  return stream;
}

// The text of all eleven files, without touching the disk.
void BM_CsvText(benchmark::State& state) {
  if (!storeIsFull(state)) return;
  std::int64_t bytes = 0;
  for (auto _ : state) {
    bytes = 0;
    for (const auto type : vornal::telemetry::kBeaconTypes) {
      const std::string text = vornal::exports::csvText(fullStore(), type, '.');
      bytes += static_cast<std::int64_t>(text.size());
      benchmark::DoNotOptimize(text.data());
    }
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["output_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_CsvText)->Unit(benchmark::kMillisecond);

// The menu command: all eleven files written and replaced through temporary files.
void BM_WriteCsvFiles(benchmark::State& state) {
  if (!storeIsFull(state)) return;
  const std::string inputPath = (workspace().folder / "csv.kss").string();
  bool ok = true;
  for (auto _ : state) {
    for (const auto& result : vornal::exports::writeCsvFiles(fullStore(), inputPath, '.')) {
      ok = !result.failure && ok;
    }
  }
  if (!ok) state.SkipWithError("a CSV file could not be written");
}
BENCHMARK(BM_WriteCsvFiles)->Unit(benchmark::kMillisecond);

// The report of one record position: value texts, report text and the file.
void BM_WriteTlmReport(benchmark::State& state) {
  if (!storeIsFull(state)) return;
  const std::string inputPath = (workspace().folder / "tlm.kss").string();
  bool ok = true;
  for (auto _ : state) {
    const auto shown = vornal::exports::shownValuesAtPosition(fullStore(), 500, '.');
    ok = !vornal::exports::writeTlmReport(fullStore(), inputPath, shown).failure && ok;
  }
  if (!ok) state.SkipWithError("the report could not be written");
}
BENCHMARK(BM_WriteTlmReport)->Unit(benchmark::kMillisecond);

// The batch command's import alone, as it runs in the command without --log: a
// new store, the file read and decoded, the count lines printed.
void BM_BatchImportOnly(benchmark::State& state) {
  const std::string& path = workspace().passPath;
  for (auto _ : state) {
    RecordStore store{vornal::telemetry::kRecordCapacity};
    vornal::input::KissImporter importer(store);
    importer.setDebugLogKept(false);
    if (importer.readKissFile(path)) {
      state.SkipWithError("the pass could not be read");
      break;
    }
    for (const std::string& line : vornal::input::countLines(store)) discard() << line << '\n';
    benchmark::DoNotOptimize(importer.debugLog().data());
  }
  state.SetBytesProcessed(state.iterations() * workspace().passBytes);
}
BENCHMARK(BM_BatchImportOnly)->Unit(benchmark::kMillisecond);

// vornal-decode FILE end to end: the import, eleven CSV files and the report.
void BM_BatchCommand(benchmark::State& state) {
  const std::vector<std::string_view> args{workspace().passPath};
  for (auto _ : state) {
    if (vornal::cli::runCommand(args, '.', std::cin, discard(), discard()) != vornal::cli::kExitOk) {
      state.SkipWithError("the batch command failed");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * workspace().passBytes);
}
BENCHMARK(BM_BatchCommand)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

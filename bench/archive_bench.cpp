// The mission archive on both back ends: ingest of the largest pass the import
// store holds (1000 beacons of every type, 11,000 frames) into an empty archive
// and again (every frame already present), and info and the export of one beacon
// type on an archive of a million frames. PostgreSQL figures need a server:
// VORNAL_TEST_PG_URI (scripts/with-postgres.sh build/bench_archive).
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_io.h"
#include "cli/archive_command.h"
#include "telemetry/beacon_definitions.h"
#include "tools/pass_generator.h"

namespace {

namespace fs = std::filesystem;
using namespace vornal;

constexpr int kBigArchiveFrames = 1'000'000;

struct Workspace {
  fs::path folder;
  std::string passPath;
  std::int64_t passFrames = 0;

  Workspace() {
    folder = fs::temp_directory_path() / ("vornal_bench_archive_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    passPath = writePass("pass.kss", telemetry::kRecordCapacity, 600, passFrames);
  }
  ~Workspace() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }

  std::string writePass(const std::string& name, int perType, std::uint32_t seconds, std::int64_t& frames) const {
    tools::PassOptions options;
    options.countPerType = perType;
    options.durationSeconds = seconds;
    const std::vector<std::uint8_t> bytes = tools::generatePass(options);
    frames = static_cast<std::int64_t>(perType) * telemetry::kBeaconTypeCount;
    const std::string path = (folder / name).string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
};

const Workspace& workspace() {
  static const Workspace space;
  return space;
}

const char* postgresUri() {
  const char* uri = std::getenv("VORNAL_TEST_PG_URI");
  return uri != nullptr && *uri != '\0' ? uri : nullptr;
}

void pgExec(const std::string& uri, const std::string& sql) {
  PGconn* conn = PQconnectdb(uri.c_str());
  PQclear(PQexec(conn, sql.c_str()));
  PQfinish(conn);
}

// A fresh, empty archive location of the back end: a new SQLite file, or a new
// database on the server. Empty when the back end is not available.
std::string freshArchive(bool postgres, const std::string& name) {
  if (!postgres) {
    const fs::path path = workspace().folder / (name + ".sqlite");
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path.string() + suffix, ec);
    return path.string();
  }
  const char* uri = postgresUri();
  if (uri == nullptr) return {};
  const std::string database = "vornal_bench_" + name;
  pgExec(uri, "DROP DATABASE IF EXISTS " + database + " WITH (FORCE)");
  pgExec(uri, "CREATE DATABASE " + database);
  std::string base(uri);
  const std::size_t query = base.find('?');
  const std::size_t slash = base.rfind('/', query);
  return base.substr(0, slash + 1) + database + (query == std::string::npos ? "" : base.substr(query));
}

void BM_Ingest(benchmark::State& state, bool postgres, bool duplicates) {
  std::string location;
  std::int64_t frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (location.empty() || !duplicates) location = freshArchive(postgres, "ingest");
    if (location.empty()) {
      state.SkipWithError("VORNAL_TEST_PG_URI is not set");
      return;
    }
    auto archive = archive::openArchive(location);
    if (duplicates) archive::ingestFiles(*archive, {workspace().passPath}, "bench");
    state.ResumeTiming();
    const auto report = archive::ingestFiles(*archive, {workspace().passPath}, "bench");
    benchmark::DoNotOptimize(report.committed);
    frames += workspace().passFrames;
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

// A million distinct frames, made once per back end as one ingest of a
// generated pass (distinct on-board times, every reception time parsed).
struct BigArchive {
  std::string location;
  double buildSeconds = 0;
  std::int64_t sizeBytes = 0;
};

const BigArchive& bigArchive(bool postgres) {
  static std::map<bool, BigArchive> archives;
  auto it = archives.find(postgres);
  if (it != archives.end()) return it->second;
  BigArchive big;
  big.location = freshArchive(postgres, "million");
  if (!big.location.empty()) {
    std::int64_t frames = 0;
    const int perType = (kBigArchiveFrames + telemetry::kBeaconTypeCount - 1) / telemetry::kBeaconTypeCount;
    const std::string pass = workspace().writePass("million.kss", perType, 30 * 86400, frames);
    auto archive = archive::openArchive(big.location);
    const auto start = std::chrono::steady_clock::now();
    archive::ingestFiles(*archive, {pass}, "bench");
    archive.reset();  // SQLite moves its write-ahead log into the file on closing
    big.buildSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // As autovacuum leaves a table soon after a bulk load: statistics and the
    // visibility map that lets counts read the indexes alone.
    if (postgres) pgExec(big.location, "VACUUM ANALYZE");
    big.sizeBytes = archive::openArchive(big.location)->info().sizeBytes;
    std::error_code ec;
    fs::remove(pass, ec);
  }
  return archives.emplace(postgres, big).first->second;
}

void BM_InfoMillion(benchmark::State& state, bool postgres) {
  const BigArchive& big = bigArchive(postgres);
  if (big.location.empty()) {
    state.SkipWithError("VORNAL_TEST_PG_URI is not set");
    return;
  }
  for (auto _ : state) {
    std::ostringstream out;
    std::ostringstream err;
    const std::vector<std::string_view> args = {"info", "--archive", big.location};
    benchmark::DoNotOptimize(cli::runArchiveCommand(args, '.', out, err));
  }
  state.counters["build_frames/s"] = kBigArchiveFrames / big.buildSeconds;
  state.counters["bytes/frame"] = static_cast<double>(big.sizeBytes) / kBigArchiveFrames;
}

void BM_ExportOneTypeMillion(benchmark::State& state, bool postgres) {
  const BigArchive& big = bigArchive(postgres);
  if (big.location.empty()) {
    state.SkipWithError("VORNAL_TEST_PG_URI is not set");
    return;
  }
  const std::string out = (workspace().folder / "export").string();
  for (auto _ : state) {
    std::ostringstream text;
    std::ostringstream err;
    const std::vector<std::string_view> args = {"export", "--archive", big.location, "--type", "20", "--out", out};
    benchmark::DoNotOptimize(cli::runArchiveCommand(args, '.', text, err));
  }
}

BENCHMARK_CAPTURE(BM_Ingest, sqlite_new, false, false)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK_CAPTURE(BM_Ingest, sqlite_duplicates, false, true)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK_CAPTURE(BM_Ingest, postgres_new, true, false)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK_CAPTURE(BM_Ingest, postgres_duplicates, true, true)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK_CAPTURE(BM_InfoMillion, sqlite, false)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_ExportOneTypeMillion, sqlite, false)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_InfoMillion, postgres, true)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_ExportOneTypeMillion, postgres, true)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

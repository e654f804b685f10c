// Trends of a mission-long archive: one field over the whole mission, a zoom
// step, one pass with its records, a 3-vector over the whole mission and one
// station's trend over the whole mission, on SQLite and PostgreSQL.
//
// The archive is generated once and kept in a cache folder for later runs:
// passes of ten minutes, four a day, each beacon heard by three stations a few
// seconds apart (which one first changes from pass to pass). Its size is
// VORNAL_TREND_RECEPTIONS receptions (default 10,000,000); the folder is
// VORNAL_BENCH_CACHE, else $XDG_CACHE_HOME/vornal-bench, else
// ~/.cache/vornal-bench. A cached archive of another schema version or value
// layout is built anew. PostgreSQL figures need a server: VORNAL_TEST_PG_URI
// (scripts/with-postgres.sh build/bench_archive_trend); its archive is a
// database of the server, kept there for later runs against the same server.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_io.h"
#include "archive/schema.h"
#include "archive/trend.h"
#include "input/kiss_codec.h"
#include "telemetry/beacon_definitions.h"
#include "tools/pass_generator.h"

namespace {

namespace fs = std::filesystem;
using namespace vornal;

constexpr int kBeaconsPerType = 200;  // a pass of one type: ~200 records
constexpr std::uint32_t kPassSeconds = 600;
constexpr std::int64_t kPassesPerDay = 4;
constexpr int kStations = 3;
constexpr int kPixels = 1000;
constexpr std::uint32_t kMissionStart = 1767225600;  // 2026-01-01 00:00:00 UTC
const telemetry::BeaconType kType(1);

std::int64_t receptionsWanted() {
  const char* text = std::getenv("VORNAL_TREND_RECEPTIONS");
  if (text != nullptr && *text != '\0') return std::max<std::int64_t>(std::atoll(text), 1);
  return 10'000'000;
}

int passCount() {
  const std::int64_t perPass = std::int64_t{kBeaconsPerType} * telemetry::kBeaconTypeCount * kStations;
  return static_cast<int>(std::max<std::int64_t>(1, (receptionsWanted() + perPass - 1) / perPass));
}

std::int64_t passStart(int pass) {
  // Four passes a day at uneven hours, the gaps between them hours long.
  static constexpr std::int64_t kOffsets[kPassesPerDay] = {2 * 3600 + 600, 8 * 3600 + 1500, 13 * 3600 + 300,
                                                           19 * 3600 + 2400};
  return kMissionStart + (pass / kPassesPerDay) * 86400 + kOffsets[pass % kPassesPerDay];
}

fs::path cacheFolder() {
  if (const char* folder = std::getenv("VORNAL_BENCH_CACHE"); folder != nullptr && *folder != '\0') return folder;
  if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && *xdg != '\0') {
    return fs::path(xdg) / "vornal-bench";
  }
  const char* home = std::getenv("HOME");
  return fs::path(home != nullptr ? home : "/tmp") / ".cache" / "vornal-bench";
}

const char* postgresUri() {
  const char* uri = std::getenv("VORNAL_TEST_PG_URI");
  return uri != nullptr && *uri != '\0' ? uri : nullptr;
}

std::string pgValue(const std::string& uri, const std::string& sql) {
  PGconn* conn = PQconnectdb(uri.c_str());
  PGresult* result = PQexec(conn, sql.c_str());
  std::string value;
  if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0) value = PQgetvalue(result, 0, 0);
  PQclear(result);
  PQfinish(conn);
  return value;
}

// The first value of a query on an SQLite file opened read-only; empty when the
// file, the table or the row is missing.
std::string sqliteValue(const fs::path& path, const char* sql) {
  sqlite3* db = nullptr;
  std::string value;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW) {
      if (const unsigned char* text = sqlite3_column_text(statement, 0)) value = reinterpret_cast<const char*>(text);
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close_v2(db);
  return value;
}

// A cached archive of an older schema or another layout would be migrated on
// the clock (or refused by a read-only open), so it is built anew instead.
bool currentArchive(const std::string& version, const std::string& layout) {
  return version == std::to_string(archive::kSchemaVersion) && layout == archive::currentLayoutFingerprint();
}

constexpr const char* kVersionQuery = "SELECT max(version) FROM schema_version";
constexpr const char* kLayoutQuery = "SELECT fingerprint FROM archive_layout";

// One station's file of a run of passes: each beacon after a timestamp frame
// of the station's reception of it.
std::vector<std::uint8_t> stationFile(int firstPass, int passes, int station) {
  std::vector<std::uint8_t> bytes = {input::kFend};
  for (int pass = firstPass; pass < firstPass + passes; ++pass) {
    tools::PassOptions options;
    options.countPerType = kBeaconsPerType;
    options.durationSeconds = kPassSeconds;
    options.seed = static_cast<std::uint64_t>(pass) + 1;
    options.startTime = static_cast<std::uint32_t>(passStart(pass));  // distinct on-board times per pass
    // The station that hears a pass first changes from pass to pass.
    const int lag = 2 * ((station + pass) % kStations);
    const int count = tools::beaconCount(options);
    for (int sequence = 0; sequence < count; ++sequence) {
      const tools::GeneratedBeacon beacon = tools::planBeacon(options, sequence);
      const std::int64_t heard = passStart(pass) + std::int64_t{sequence} * kPassSeconds / count + lag;
      tools::appendKissFrame(bytes, tools::encodeTimestampFrame(archive::utcTimeText(heard)));
      tools::appendKissFrame(bytes, tools::encodeBeaconFrame(beacon));
    }
  }
  return bytes;
}

struct MissionArchive {
  std::string location;  // empty: not available
  std::string skipReason;
  double buildSeconds = 0;  // 0: taken from the cache
};

void build(archive::Archive& archive) {
  constexpr int kPassesPerIngest = 8;
  const int passes = passCount();
  for (int first = 0; first < passes; first += kPassesPerIngest) {
    const int run = std::min(kPassesPerIngest, passes - first);
    for (int station = 0; station < kStations; ++station) {
      const auto bytes = stationFile(first, run, station);
      const auto report = archive::ingestBytes(archive, bytes, "mission.kss", "station-" + std::to_string(station));
      if (!report.committed) throw std::runtime_error("the benchmark's archive could not be built");
    }
  }
}

const MissionArchive& missionArchive(bool postgres) {
  static std::map<bool, MissionArchive> archives;
  if (auto it = archives.find(postgres); it != archives.end()) return it->second;
  MissionArchive mission;
  const std::string name = "trend_" + std::to_string(receptionsWanted());
  try {
    if (!postgres) {
      fs::create_directories(cacheFolder());
      const fs::path path = cacheFolder() / (name + ".sqlite");
      const fs::path done = cacheFolder() / (name + ".built");
      mission.location = path.string();
      if (!fs::exists(done) ||
          !currentArchive(sqliteValue(path, kVersionQuery), sqliteValue(path, kLayoutQuery))) {
        fs::remove(done);
        std::error_code ec;
        for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path.string() + suffix, ec);
        const auto start = std::chrono::steady_clock::now();
        build(*archive::openArchive(mission.location));
        mission.buildSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::ofstream(done) << mission.buildSeconds << "\n";
      }
    } else if (const char* uri = postgresUri()) {
      const std::string database = "vornal_bench_" + name;
      const std::string base(uri);
      const std::size_t query = base.find('?');
      const std::size_t slash = base.rfind('/', query);
      mission.location =
          base.substr(0, slash + 1) + database + (query == std::string::npos ? "" : base.substr(query));
      const bool built = pgValue(uri, "SELECT count(*) FROM pg_database WHERE datname = '" + database + "'") == "1" &&
                         pgValue(mission.location, "SELECT to_regclass('vornal_bench_built') IS NOT NULL") == "t" &&
                         currentArchive(pgValue(mission.location, kVersionQuery),
                                        pgValue(mission.location, kLayoutQuery));
      if (!built) {
        PGconn* conn = PQconnectdb(uri);
        PQclear(PQexec(conn, ("DROP DATABASE IF EXISTS " + database + " WITH (FORCE)").c_str()));
        PQclear(PQexec(conn, ("CREATE DATABASE " + database).c_str()));
        PQfinish(conn);
        const auto start = std::chrono::steady_clock::now();
        build(*archive::openArchive(mission.location));
        mission.buildSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        pgValue(mission.location, "VACUUM ANALYZE");
        pgValue(mission.location, "CREATE TABLE vornal_bench_built (seconds DOUBLE PRECISION)");
      }
    } else {
      mission.skipReason = "VORNAL_TEST_PG_URI is not set";
    }
  } catch (const std::exception& error) {
    mission.location.clear();
    mission.skipReason = error.what();
  }
  return archives.emplace(postgres, mission).first->second;
}

std::int64_t missionEnd() { return passStart(passCount() - 1) + kPassSeconds + 60; }

archive::TrendQuery query(std::vector<int> fields, std::int64_t from, std::int64_t to) {
  archive::TrendQuery q;
  q.type = kType;
  q.fields = std::move(fields);
  q.from = from;
  q.toExclusive = to;
  q.pixels = kPixels;
  return q;
}

// Runs the queries in turn, one per iteration; counters of the last trend.
void runQueries(benchmark::State& state, bool postgres, const std::vector<archive::TrendQuery>& queries) {
  const MissionArchive& mission = missionArchive(postgres);
  if (mission.location.empty()) {
    state.SkipWithError(mission.skipReason.c_str());
    return;
  }
  // One connection, as a window keeps one: opened before the clock runs.
  auto archive = archive::openExistingArchive(mission.location);
  std::size_t next = 0;
  archive::Trend trend;
  for (auto _ : state) {
    trend = archive::reduceTrend(*archive, queries[next]);
    benchmark::DoNotOptimize(trend.pixels.data());
    next = (next + 1) % queries.size();
  }
  state.counters["records"] = static_cast<double>(trend.total);
  state.counters["points"] = static_cast<double>(trend.pixels.size() + trend.records.size());
  state.counters["bucket_s"] = static_cast<double>(trend.bucketSeconds);
  state.counters["receptions"] = static_cast<double>(passCount()) * kBeaconsPerType * telemetry::kBeaconTypeCount *
                                 kStations;
  if (mission.buildSeconds > 0) state.counters["build_s"] = mission.buildSeconds;
}

void BM_WholeMission(benchmark::State& state, bool postgres) {
  runQueries(state, postgres, {query({0}, kMissionStart, missionEnd())});
}

void BM_VectorWholeMission(benchmark::State& state, bool postgres) {
  runQueries(state, postgres, {query({5, 6, 7}, kMissionStart, missionEnd())});
}

void BM_StationWholeMission(benchmark::State& state, bool postgres) {
  auto q = query({0}, kMissionStart, missionEnd());
  q.station = "station-1";
  runQueries(state, postgres, {q});
}

// A zoom by two at a time from the whole mission to one pass, centred on a
// pass in the middle of the mission: each iteration one step.
void BM_Zoom(benchmark::State& state, bool postgres) {
  const std::int64_t centre = passStart(passCount() / 2) + kPassSeconds / 2;
  std::vector<archive::TrendQuery> steps;
  for (std::int64_t half = (missionEnd() - kMissionStart) / 2; half >= kPassSeconds / 2; half /= 2) {
    steps.push_back(query({0}, centre - half, centre + half));
  }
  runQueries(state, postgres, steps);
}

// One pass of the type, with its records.
void BM_Pass(benchmark::State& state, bool postgres) {
  const std::int64_t start = passStart(passCount() / 2);
  runQueries(state, postgres, {query({0}, start - 60, start + kPassSeconds + 60)});
}

BENCHMARK_CAPTURE(BM_WholeMission, sqlite, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Zoom, sqlite, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Pass, sqlite, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_VectorWholeMission, sqlite, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_StationWholeMission, sqlite, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_WholeMission, postgres, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Zoom, postgres, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Pass, postgres, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_VectorWholeMission, postgres, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_StationWholeMission, postgres, true)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

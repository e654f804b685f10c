#include "archive/postgres_archive.h"

#include <libpq-fe.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <limits>
#include <span>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

#include "archive/schema.h"
#include "archive/trend_schema.h"

namespace vornal::archive {

namespace {

using telemetry::BeaconType;

// Any value, so long as no other program of the database takes the same lock.
constexpr long long kSchemaLockKey = 0x564F524E414C31;  // "VORNAL1"
constexpr int kTransactionAttempts = 8;

struct ResultDeleter {
  void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

std::string trimmed(const char* message) {
  std::string text = message != nullptr ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Deadlocks and serialization failures: the whole transaction may simply run again.
class RetryableError : public ArchiveError {
 public:
  using ArchiveError::ArchiveError;
};

std::int64_t int64At(const PGresult* result, int row, int column) {
  std::uint64_t word = 0;
  std::memcpy(&word, PQgetvalue(result, row, column), sizeof word);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  return static_cast<std::int64_t>(word);
}

double doubleAt(const PGresult* result, int row, int column) {
  return std::bit_cast<double>(static_cast<std::uint64_t>(int64At(result, row, column)));
}

std::optional<std::int64_t> optionalInt64At(const PGresult* result, int row, int column) {
  if (PQgetisnull(result, row, column)) return std::nullopt;
  return int64At(result, row, column);
}

std::string_view bytesAt(const PGresult* result, int row, int column) {
  return {PQgetvalue(result, row, column), static_cast<std::size_t>(PQgetlength(result, row, column))};
}

std::string nowUtcText() {
  const auto now = std::chrono::system_clock::now();
  return utcTimeText(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
}

// COPY's binary format: numbers in network byte order, each field its length
// and its bytes. The server reads it without parsing text (the values above all:
// a float8 array in text form costs more to read than the rest of a row).
template <typename T>
void appendBigEndian(std::string& out, T value) {
  using Unsigned = std::make_unsigned_t<T>;
  auto word = static_cast<Unsigned>(value);
  char bytes[sizeof(T)];
  for (std::size_t i = sizeof(T); i-- > 0;) {
    bytes[i] = static_cast<char>(word & 0xFF);
    word = static_cast<Unsigned>(word >> 8);
  }
  out.append(bytes, sizeof(T));
}

void appendCopyField(std::string& out, std::string_view bytes) {
  appendBigEndian(out, static_cast<std::int32_t>(bytes.size()));
  out += bytes;
}

void appendCopyInt64(std::string& out, std::int64_t value) {
  appendBigEndian(out, std::int32_t{8});
  appendBigEndian(out, value);
}

void appendCopyNull(std::string& out) { appendBigEndian(out, std::int32_t{-1}); }

constexpr std::uint32_t kFloat8Oid = 701;  // pg_type's oid of float8

// A one-dimensional float8[] without NULLs (NaN is a value, not NULL).
void appendCopyDoubles(std::string& out, std::span<const double> values) {
  const bool empty = values.empty();
  const std::size_t header = empty ? 12 : 20;
  appendBigEndian(out, static_cast<std::int32_t>(header + values.size() * 12));
  appendBigEndian(out, std::int32_t{empty ? 0 : 1});  // dimensions
  appendBigEndian(out, std::int32_t{0});               // no NULLs
  appendBigEndian(out, kFloat8Oid);
  if (empty) return;
  appendBigEndian(out, static_cast<std::int32_t>(values.size()));
  appendBigEndian(out, std::int32_t{1});  // lower bound
  for (const double value : values) {
    appendBigEndian(out, std::int32_t{8});
    appendBigEndian(out, std::bit_cast<std::uint64_t>(value));
  }
}

std::string_view asText(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

class Connection {
 public:
  Connection(const std::string& uri, std::string name) : name_(std::move(name)) {
    conn_ = PQconnectdb(uri.c_str());
    if (conn_ == nullptr || PQstatus(conn_) != CONNECTION_OK) {
      const std::string reason = conn_ != nullptr ? trimmed(PQerrorMessage(conn_)) : "out of memory";
      PQfinish(conn_);
      conn_ = nullptr;
      throw ArchiveError(name_ + " could not be reached: " + reason);
    }
    // Notices (e.g. "table does not exist, skipping") are not for the user.
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { PQfinish(conn_); }

  PGconn* get() const { return conn_; }
  const std::string& name() const { return name_; }

  // Text parameters, binary results.
  Result exec(const std::string& sql, const std::vector<std::optional<std::string>>& params = {}) {
    std::vector<const char*> values;
    std::vector<int> lengths;
    for (const auto& param : params) {
      values.push_back(param ? param->data() : nullptr);
      lengths.push_back(param ? static_cast<int>(param->size()) : 0);
    }
    Result result(PQexecParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr, values.data(),
                               lengths.data(), nullptr, 1));
    check(result.get());
    return result;
  }

  void check(const PGresult* result) {
    const ExecStatusType status = result != nullptr ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_COPY_IN ||
        status == PGRES_SINGLE_TUPLE) {
      return;
    }
    const std::string reason = trimmed(result != nullptr ? PQresultErrorMessage(result) : PQerrorMessage(conn_));
    const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const std::string code = state != nullptr ? state : "";
    if (code == "40P01" || code == "40001") throw RetryableError(name_ + ": " + reason);
    throw ArchiveError(name_ + ": " + (reason.empty() ? trimmed(PQerrorMessage(conn_)) : reason));
  }

  void rollbackQuietly() { PQclear(PQexec(conn_, "ROLLBACK")); }

 private:
  std::string name_;
  PGconn* conn_ = nullptr;
};

class PostgresIngest final : public IngestSession {
 public:
  PostgresIngest(Connection& connection, std::string station)
      : connection_(connection), station_(std::move(station)) {}
  void setSource(const std::string& source) override { source_ = source; }
  void add(const FrameRow& row) override;
  IngestCounts commit() override;

 private:
  IngestCounts runTransaction();
  // The kept reductions of every bucket the staged receptions left or entered.
  void maintainTrends();

  Connection& connection_;
  std::string station_;
  std::string source_;
  std::string copy_;  // the staged rows in COPY's binary format, without its header and trailer
  std::int64_t rows_ = 0;
  std::array<std::int64_t, telemetry::kBeaconTypeCount> staged_{};
};

void PostgresIngest::add(const FrameRow& row) {
  const auto slot = telemetry::beaconSlot(row.type);
  if (!slot) return;
  ++staged_[static_cast<std::size_t>(*slot)];
  appendBigEndian(copy_, std::int16_t{9});  // fields, as ingest_staging's columns
  appendCopyInt64(copy_, rows_++);
  appendBigEndian(copy_, std::int32_t{4});
  appendBigEndian(copy_, static_cast<std::int32_t>(row.type.number));
  appendCopyField(copy_, asText(row.bytes));
  appendCopyInt64(copy_, row.length);
  appendCopyField(copy_, row.rxTimestamp);
  if (row.rxInstant) {
    appendCopyInt64(copy_, *row.rxInstant);
  } else {
    appendCopyNull(copy_);
  }
  appendCopyField(copy_, source_);
  appendCopyField(copy_, row.obcTime);
  appendCopyDoubles(copy_, row.values);
}

IngestCounts PostgresIngest::commit() {
  for (int attempt = 1;; ++attempt) {
    try {
      return runTransaction();
    } catch (const RetryableError&) {
      connection_.rollbackQuietly();
      if (attempt == kTransactionAttempts) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(20 * attempt));
    } catch (...) {
      connection_.rollbackQuietly();
      throw;
    }
  }
}

IngestCounts PostgresIngest::runTransaction() {
  Connection& c = connection_;
  c.exec("BEGIN");
  // The merge sorts and hashes the whole input; in memory rather than on disk.
  c.exec("SET LOCAL work_mem = '256MB'");
  c.exec("CREATE TEMP TABLE ingest_staging (seq BIGINT, beacon_type INTEGER, bytes BYTEA, length BIGINT, "
         "rx_time BYTEA, rx_instant BIGINT, source TEXT, obc_time TEXT, vals DOUBLE PRECISION[]) ON COMMIT DROP");
  c.exec("COPY ingest_staging FROM STDIN (FORMAT binary)");
  const auto put = [&c](std::string_view data) {
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    for (std::size_t at = 0; at < data.size(); at += kChunk) {
      const std::size_t size = std::min(kChunk, data.size() - at);
      if (PQputCopyData(c.get(), data.data() + at, static_cast<int>(size)) != 1) {
        throw ArchiveError(c.name() + ": " + trimmed(PQerrorMessage(c.get())));
      }
    }
  };
  // Signature, flags, header extension length; the trailer is a field count of -1.
  constexpr char kHeader[] = "PGCOPY\n\377\r\n\0\0\0\0\0\0\0\0\0";
  constexpr char kTrailer[] = "\377\377";
  put({kHeader, sizeof kHeader - 1});
  put(copy_);
  put({kTrailer, sizeof kTrailer - 1});
  if (PQputCopyEnd(c.get(), nullptr) != 1) throw ArchiveError(c.name() + ": " + trimmed(PQerrorMessage(c.get())));
  for (Result result(PQgetResult(c.get())); result; result.reset(PQgetResult(c.get()))) c.check(result.get());
  // Statistics for the joins below; the value arrays would cost more than the rest.
  c.exec("ANALYZE ingest_staging (seq, beacon_type, bytes)");

  c.exec("CREATE TEMP TABLE ingest_new (id BIGINT, beacon_type INTEGER, bytes BYTEA) ON COMMIT DROP");
  // Sorted by key, so that concurrent ingests take the keys' locks in one order.
  c.exec("WITH ins AS (INSERT INTO frames (beacon_type, bytes, length) "
         "SELECT DISTINCT ON (beacon_type, bytes) beacon_type, bytes, length FROM ingest_staging "
         "ORDER BY beacon_type, bytes, seq ON CONFLICT DO NOTHING RETURNING id, beacon_type, bytes) "
         "INSERT INTO ingest_new SELECT id, beacon_type, bytes FROM ins");

  IngestCounts counts;
  const Result added = c.exec("SELECT beacon_type::bigint, count(*)::bigint FROM ingest_new GROUP BY beacon_type");
  for (int row = 0; row < PQntuples(added.get()); ++row) {
    const auto slot = telemetry::beaconSlot(BeaconType(static_cast<int>(int64At(added.get(), row, 0))));
    if (slot) counts.added[static_cast<std::size_t>(*slot)] = int64At(added.get(), row, 1);
  }
  for (std::size_t slot = 0; slot < telemetry::kBeaconTypes.size(); ++slot) {
    counts.present[slot] = staged_[slot] - counts.added[slot];
    if (counts.added[slot] == 0) continue;
    const BeaconType type = telemetry::kBeaconTypes[slot];
    const auto& columns = valueColumns(type);
    std::string sql = "INSERT INTO " + quotedName(valueTable(type)) + " (frame_id, obc_time";
    std::string select = "SELECT DISTINCT ON (n.id) n.id, s.obc_time";
    for (std::size_t i = 0; i < columns.size(); ++i) {
      sql += ", " + quotedName(columns[i]);
      select += ", s.vals[" + std::to_string(i + 1) + "]";
    }
    sql += ") ";
    sql += select;
    c.exec(sql +
               " FROM ingest_new n JOIN ingest_staging s ON s.beacon_type = n.beacon_type AND s.bytes = n.bytes "
               "WHERE n.beacon_type = $1 ORDER BY n.id, s.seq",
           {std::to_string(type.number)});
  }
  const Result receptions = c.exec(
      "INSERT INTO receptions (frame_id, beacon_type, station, rx_time, rx_instant, source, ingested_at) "
      "SELECT f.id, s.beacon_type, $1, s.rx_time, s.rx_instant, s.source, $2 FROM ingest_staging s "
      "JOIN frames f ON f.beacon_type = s.beacon_type AND f.bytes = s.bytes ORDER BY s.seq ON CONFLICT DO NOTHING",
      {station_, nowUtcText()});
  counts.receptionsAdded = std::strtoll(PQcmdTuples(receptions.get()), nullptr, 10);
  maintainTrends();
  c.exec("COMMIT");
  return counts;
}

void PostgresIngest::maintainTrends() {
  Connection& c = connection_;
  // Held to the commit: an ingest that comes later sees this one's receptions
  // and counted instants before it works out its own.
  c.exec("SELECT pg_advisory_xact_lock($1)", {std::to_string(trend_sql::kTrendLockKey)});
  for (const std::string& sql : trend_sql::upkeepTables()) c.exec(sql);
  c.exec(trend_sql::movesStatement());
  for (const std::string& sql : trend_sql::applyMovesStatements()) c.exec(sql);
  const Result types = c.exec(trend_sql::touchedTypesStatement());
  for (int row = 0; row < PQntuples(types.get()); ++row) {
    const std::int64_t number = int64At(types.get(), row, 0);
    if (!telemetry::beaconSlot(BeaconType(static_cast<int>(number)))) continue;
    for (const std::string& sql : trend_sql::recomputeStatements(BeaconType(static_cast<int>(number)))) {
      c.exec(sql, {std::to_string(number)});
    }
  }
}

class PostgresRow final : public SqlRow {
 public:
  PostgresRow(const PGresult* result, int row) : result_(result), row_(row) {}
  bool isNull(int column) const override { return PQgetisnull(result_, row_, column) != 0; }
  std::int64_t integer(int column) const override {
    if (isNull(column)) return 0;
    switch (PQftype(result_, column)) {
      case kInt4Oid: {
        std::uint32_t word = 0;
        std::memcpy(&word, PQgetvalue(result_, row_, column), sizeof word);
        if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap32(word);
        return static_cast<std::int32_t>(word);
      }
      case kFloat8Oid:
        return static_cast<std::int64_t>(doubleAt(result_, row_, column));
      default:
        return int64At(result_, row_, column);
    }
  }
  double number(int column) const override {
    if (isNull(column)) return 0;
    if (PQftype(result_, column) == kFloat8Oid) return doubleAt(result_, row_, column);
    return static_cast<double>(integer(column));
  }
  std::string_view text(int column) const override { return bytesAt(result_, row_, column); }

 private:
  static constexpr unsigned kInt4Oid = 23;
  const PGresult* result_;
  int row_;
};

class PostgresArchive final : public Archive {
 public:
  explicit PostgresArchive(const std::string& uri) : connection_(uri, maskedLocation(uri)) { ensureSchema(); }
  std::string describe() const override { return connection_.name(); }
  std::unique_ptr<IngestSession> beginIngest(const std::string& station) override {
    return std::make_unique<PostgresIngest>(connection_, station);
  }
  void exportRecords(const ExportQuery& query, const RecordSink& sink) override;
  std::int64_t countRecords(const ExportQuery& query) override;
  ArchiveInfo info() override;
  bool postgres() const override { return true; }
  void readRows(const std::string& sql, const std::vector<SqlParam>& params, const SqlRowSink& sink) override {
    std::vector<std::optional<std::string>> text;
    for (const SqlParam& param : params) {
      if (const auto* integer = std::get_if<std::int64_t>(&param)) {
        text.emplace_back(std::to_string(*integer));
      } else if (const auto* number = std::get_if<double>(&param)) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.17g", *number);
        text.emplace_back(buffer);
      } else {
        text.emplace_back(std::get<std::string>(param));
      }
    }
    const Result result = connection_.exec(sql, text);
    for (int row = 0; row < PQntuples(result.get()); ++row) sink(PostgresRow(result.get(), row));
  }
  void setLockWait(std::chrono::milliseconds wait) override {
    // For this session only; a wait of 0 would mean no limit to the server.
    connection_.exec("SELECT set_config('lock_timeout', $1, false)",
                     {std::to_string(std::max<std::chrono::milliseconds::rep>(wait.count(), 1))});
  }

 private:
  void ensureSchema();
  Connection connection_;
};

void PostgresArchive::ensureSchema() {
  Connection& c = connection_;
  try {
    c.exec("BEGIN");
    // First use by several stations at once: one creates, the others wait and see it.
    c.exec("SELECT pg_advisory_xact_lock($1)", {std::to_string(kSchemaLockKey)});
    const Result exists = c.exec("SELECT (to_regclass('schema_version') IS NOT NULL)::int::bigint");
    if (int64At(exists.get(), 0, 0) == 0) {
      for (const std::string& sql : schemaStatements(Dialect::Postgres)) c.exec(sql);
      c.exec("INSERT INTO schema_version (version) VALUES ($1)", {std::to_string(kSchemaVersion)});
    } else {
      const Result version = c.exec("SELECT coalesce(max(version), 0)::bigint FROM schema_version");
      const std::int64_t stored = int64At(version.get(), 0, 0);
      if (stored > kSchemaVersion) throw ArchiveError(c.name() + ": " + newerSchemaMessage(stored));
      if (stored < kSchemaVersion) {
        // One step per version, all in this transaction, under the lock above.
        for (std::int64_t from = stored; from < kSchemaVersion; ++from) {
          for (const std::string& sql : migrationStatements(Dialect::Postgres, static_cast<int>(from))) c.exec(sql);
        }
        c.exec("DELETE FROM schema_version");
        c.exec("INSERT INTO schema_version (version) VALUES ($1)", {std::to_string(kSchemaVersion)});
      }
    }
    c.exec("COMMIT");
  } catch (...) {
    c.rollbackQuietly();
    throw;
  }
}

namespace {

// The window and station of a query as bound parameters after the type's.
void appendWindowFilter(const ExportQuery& query, std::string& sql, std::vector<std::optional<std::string>>& params) {
  if (query.from) {
    params.emplace_back(std::to_string(*query.from));
    sql += " AND r.rx_instant >= $" + std::to_string(params.size());
  }
  if (query.toExclusive) {
    params.emplace_back(std::to_string(*query.toExclusive));
    sql += " AND r.rx_instant < $" + std::to_string(params.size());
  }
  if (query.station) {
    params.emplace_back(*query.station);
    sql += " AND r.station = $" + std::to_string(params.size());
  }
}

}  // namespace

std::int64_t PostgresArchive::countRecords(const ExportQuery& query) {
  if (!telemetry::beaconSlot(query.type)) return 0;
  std::string sql = "SELECT count(*)::bigint FROM receptions r WHERE r.beacon_type = $1";
  std::vector<std::optional<std::string>> params = {std::to_string(query.type.number)};
  appendWindowFilter(query, sql, params);
  const Result count = connection_.exec(sql, params);
  return int64At(count.get(), 0, 0);
}

void PostgresArchive::exportRecords(const ExportQuery& query, const RecordSink& sink) {
  if (!telemetry::beaconSlot(query.type)) return;
  const auto& columns = valueColumns(query.type);
  std::string sql = "SELECT r.station, r.rx_time, r.rx_instant, v.obc_time";
  for (const std::string& column : columns) sql += ", v." + quotedName(column);
  sql += " FROM receptions r JOIN " + quotedName(valueTable(query.type)) +
         " v ON v.frame_id = r.frame_id WHERE r.beacon_type = $1";
  std::vector<std::optional<std::string>> params = {std::to_string(query.type.number)};
  appendWindowFilter(query, sql, params);
  sql += " ORDER BY r.rx_instant NULLS FIRST, r.id";

  // Through a cursor, a batch at a time: an export of a whole mission need not
  // fit in memory, and a batch costs one round trip rather than one per row.
  Connection& c = connection_;
  ArchivedRecord out;
  out.record.values.assign(static_cast<std::size_t>(telemetry::fieldRange(query.type).size()), 0.0);
  try {
    c.exec("BEGIN READ ONLY");
    c.exec("SET LOCAL work_mem = '64MB'");
    c.exec("DECLARE archive_export NO SCROLL CURSOR FOR " + sql, params);
    for (;;) {
      const Result batch = c.exec("FETCH 10000 FROM archive_export");
      const PGresult* r = batch.get();
      const int rows = PQntuples(r);
      if (rows == 0) break;
      for (int row = 0; row < rows; ++row) {
        out.station.assign(bytesAt(r, row, 0));
        out.record.rxTimestamp.assign(bytesAt(r, row, 1));
        out.rxInstant = optionalInt64At(r, row, 2);
        out.record.obcTime.assign(bytesAt(r, row, 3));
        for (std::size_t i = 0; i < columns.size(); ++i) {
          const int column = static_cast<int>(i) + 4;
          out.record.values[i] =
              PQgetisnull(r, row, column) ? std::numeric_limits<double>::quiet_NaN() : doubleAt(r, row, column);
        }
        sink(out);
      }
    }
    c.exec("COMMIT");
  } catch (...) {
    c.rollbackQuietly();
    throw;
  }
}

ArchiveInfo PostgresArchive::info() {
  Connection& c = connection_;
  ArchiveInfo info;
  std::array<std::int64_t, telemetry::kBeaconTypeCount> frameCounts{};
  const Result frames = c.exec("SELECT beacon_type::bigint, count(*)::bigint FROM frames GROUP BY beacon_type");
  for (int row = 0; row < PQntuples(frames.get()); ++row) {
    if (const auto slot = telemetry::beaconSlot(BeaconType(static_cast<int>(int64At(frames.get(), row, 0))))) {
      frameCounts[static_cast<std::size_t>(*slot)] = int64At(frames.get(), row, 1);
    }
  }
  std::array<std::vector<StationInfo>, telemetry::kBeaconTypeCount> stations;
  const Result receptions =
      c.exec("SELECT beacon_type::bigint, station, count(*)::bigint, min(rx_instant), max(rx_instant) "
             "FROM receptions GROUP BY beacon_type, station ORDER BY beacon_type, station");
  const PGresult* r = receptions.get();
  for (int row = 0; row < PQntuples(r); ++row) {
    const auto slot = telemetry::beaconSlot(BeaconType(static_cast<int>(int64At(r, row, 0))));
    if (!slot) continue;
    stations[static_cast<std::size_t>(*slot)].push_back({std::string(bytesAt(r, row, 1)), int64At(r, row, 2),
                                                         optionalInt64At(r, row, 3), optionalInt64At(r, row, 4)});
  }
  for (std::size_t slot = 0; slot < telemetry::kBeaconTypes.size(); ++slot) {
    if (frameCounts[slot] == 0) continue;
    info.types.push_back({telemetry::kBeaconTypes[slot], frameCounts[slot], std::move(stations[slot])});
  }
  std::string tables = "{schema_version,frames,receptions,trend_counted";
  for (const BeaconType type : telemetry::kBeaconTypes) tables += "," + valueTable(type) + "," + trend_sql::bucketTable(type);
  const Result size = c.exec(
      "SELECT coalesce(sum(pg_total_relation_size(to_regclass(t))), 0)::bigint FROM unnest($1::text[]) t",
      {tables + "}"});
  info.sizeBytes = int64At(size.get(), 0, 0);
  return info;
}

}  // namespace

std::unique_ptr<Archive> openPostgresArchive(const std::string& uri) {
  return std::make_unique<PostgresArchive>(uri);
}

}  // namespace vornal::archive

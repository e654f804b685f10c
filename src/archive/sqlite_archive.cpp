#include "archive/sqlite_archive.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "archive/reception_rule.h"
#include "archive/schema.h"
#include "archive/trend_schema.h"

namespace vornal::archive {

namespace {

using telemetry::BeaconType;

// Long enough for another station's ingest of a large file to finish.
constexpr int kBusyTimeoutMs = 120'000;

// SQLite's interrupted statements, and a lock wait that interrupt() cut
// short, as the cancellation they are.
[[noreturn]] void throwFailure(sqlite3* db, const std::string& message,
                               const std::atomic<bool>* interrupted = nullptr) {
  if (sqlite3_errcode(db) == SQLITE_INTERRUPT || (interrupted != nullptr && interrupted->load())) {
    throw ArchiveCancelled(message);
  }
  throw ArchiveError(message);
}

class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql, const std::string& archive) : db_(db) {
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
      throwFailure(db, archive + ": " + sqlite3_errmsg(db));
    }
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt_); }

  sqlite3_stmt* get() const { return stmt_; }
  void bind(int index, std::int64_t value) { sqlite3_bind_int64(stmt_, index, value); }
  void bind(int index, double value) { sqlite3_bind_double(stmt_, index, value); }
  void bind(int index, std::string_view text) {
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  // For text that stays put and unchanged until it is bound again or the
  // statement is finalized: SQLite reads it in place instead of copying it.
  void bindStatic(int index, std::string_view text) {
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
  }
  void bindBlob(int index, std::span<const std::uint8_t> bytes) {
    // The bytes outlive the statement's next step, so SQLite need not copy them.
    sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_STATIC);
  }
  void bindNull(int index) { sqlite3_bind_null(stmt_, index); }
  // SQLITE_ROW or SQLITE_DONE; anything else throws.
  int step(const std::string& archive) {
    const int rc = sqlite3_step(stmt_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
      const std::string message = archive + ": " + sqlite3_errmsg(db_);
      const bool interrupted = rc == SQLITE_INTERRUPT;
      sqlite3_reset(stmt_);
      if (interrupted) throw ArchiveCancelled(message);
      throw ArchiveError(message);
    }
    return rc;
  }
  void reset() { sqlite3_reset(stmt_); }
  // Steps a statement that returns no rows and resets it: the connection's
  // message on failure, taken before the reset.
  std::optional<std::string> run() {
    std::optional<std::string> error;
    const int rc = sqlite3_step(stmt_);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) error = sqlite3_errmsg(db_);
    sqlite3_reset(stmt_);
    return error;
  }
  // For a rollback, whose failure leaves nothing more to do.
  void runIgnoringFailure() noexcept {
    sqlite3_step(stmt_);
    sqlite3_reset(stmt_);
  }
  std::string_view text(int column) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return data == nullptr ? std::string_view() : std::string_view(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
  }
  std::optional<std::int64_t> optionalInt(int column) const {
    if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_int64(stmt_, column);
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

std::string nowUtcText() {
  const auto now = std::chrono::system_clock::now();
  return utcTimeText(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
}

// SQLite counts every allocation it makes under a global mutex, for
// sqlite3_memory_used(), which this program never asks: a share of an ingest's
// instructions worth saving. Settable only before SQLite is first used in the process; if
// something else was first, the call fails harmlessly and the counting stays.
void configureSqliteOnce() {
  static const int result = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  static_cast<void>(result);
}

// frame_digest(bytes): frameDigest for the migration that adds the digests.
void frameDigestFunction(sqlite3_context* context, int, sqlite3_value** arguments) {
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_value_blob(arguments[0]));
  const auto size = static_cast<std::size_t>(sqlite3_value_bytes(arguments[0]));
  sqlite3_result_int64(context, frameDigest({data, data == nullptr ? 0 : size}));
}

// trend_pack(x, ...): its arguments as native doubles in one blob, NULL as a
// NaN (a bucket never holds a NaN: values that are not numbers are stored as
// NULL and not counted). A result column costs SQLite about three times a
// function argument to prepare, and the trend's upkeep reads rows of a type's
// hundred values in a process that prepares each statement once: so a row is
// read as a few such blobs.
constexpr const char* kPackFunction = "trend_pack";
constexpr int kPackArguments = 100;  // SQLite allows 127 at most

void packFunction(sqlite3_context* context, int count, sqlite3_value** arguments) {
  std::array<double, kPackArguments> packed{};
  const int n = std::min(count, kPackArguments);
  for (int i = 0; i < n; ++i) {
    packed[static_cast<std::size_t>(i)] = sqlite3_value_type(arguments[i]) == SQLITE_NULL
                                              ? std::numeric_limits<double>::quiet_NaN()
                                              : sqlite3_value_double(arguments[i]);
  }
  sqlite3_result_blob(context, packed.data(), static_cast<int>(sizeof(double)) * n, SQLITE_TRANSIENT);
}

// "trend_pack(a, b, ...), trend_pack(...)" of the expressions, in order.
std::string packedColumns(const std::vector<std::string>& expressions) {
  std::string sql;
  for (std::size_t i = 0; i < expressions.size(); ++i) {
    if (i % kPackArguments == 0) sql += i == 0 ? std::string(kPackFunction) + "(" : std::string("), ") + kPackFunction + "(";
    if (i % kPackArguments != 0) sql += ", ";
    sql += expressions[i];
  }
  return sql + ")";
}

// Value i of a row of packedColumns starting at column `first`; NaN for NULL.
double packedValue(sqlite3_stmt* row, std::size_t i, int first = 0) {
  const int column = first + static_cast<int>(i / kPackArguments);
  const std::size_t at = (i % kPackArguments) * sizeof(double);
  const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(row, column));
  const auto size = static_cast<std::size_t>(sqlite3_column_bytes(row, column));
  double value = std::numeric_limits<double>::quiet_NaN();
  if (bytes != nullptr && at + sizeof value <= size) std::memcpy(&value, bytes + at, sizeof value);
  return value;
}

// A bucket's stats column (trend_schema.h): little-endian doubles whatever
// the machine, as the SQLite file itself is portable.
void appendStat(std::vector<std::uint8_t>& out, double value) {
  const auto bits = std::bit_cast<std::uint64_t>(value);
  for (int byte = 0; byte < 8; ++byte) out.push_back(static_cast<std::uint8_t>(bits >> (8 * byte)));
}

double statAt(const unsigned char* bytes) {
  std::uint64_t bits = 0;
  for (int byte = 0; byte < 8; ++byte) bits |= std::uint64_t{bytes[byte]} << (8 * byte);
  return std::bit_cast<double>(bits);
}

// trend_stat(stats, k): double k of a stats column, NULL for a NaN or past its end.
void statFunction(sqlite3_context* context, int, sqlite3_value** arguments) {
  const auto* bytes = static_cast<const unsigned char*>(sqlite3_value_blob(arguments[0]));
  const auto size = static_cast<std::size_t>(sqlite3_value_bytes(arguments[0]));
  const std::int64_t k = sqlite3_value_int64(arguments[1]);
  if (bytes == nullptr || k < 0 || static_cast<std::size_t>(k) >= size / sizeof(double)) {
    sqlite3_result_null(context);
    return;
  }
  const double value = statAt(bytes + static_cast<std::size_t>(k) * sizeof(double));
  if (std::isnan(value)) {
    sqlite3_result_null(context);
  } else {
    sqlite3_result_double(context, value);
  }
}

// Value and reception rows wait in the session until kBatchRows of a kind are
// there, then go in with one step of a many-row insert: a statement's step
// (cursors opened on the table and each index, then closed) cost as much as
// the row itself. Frames are not held back: a frame's id is needed at once.
constexpr int kBatchRows = 16;

// Minute, hour, day: the levels of the kept trend buckets.
constexpr std::array<std::int64_t, 3> kTrendBucketSecondsForIngest = {60, 3600, 86400};

// An ingest's statements, prepared on first use and kept by the archive for
// the next ingest on its connection: preparing them cost more than ingesting
// a short file. Only one ingest at a time runs on a connection. Each insert is
// there for one row and for kBatchRows rows.
struct IngestStatements {
  // Transaction control, prepared with the connection: an ingest that parsed
  // BEGIN and COMMIT anew spent as long on them as on a few frames.
  std::unique_ptr<Statement> begin;
  std::unique_ptr<Statement> commit;
  const std::atomic<bool>* interrupted = nullptr;  // the archive's interrupt()
  std::unique_ptr<Statement> rollback;
  std::unique_ptr<Statement> insertFrame;
  std::unique_ptr<Statement> selectFrame;
  std::unique_ptr<Statement> insertReception;
  std::unique_ptr<Statement> insertReceptions;
  std::array<std::unique_ptr<Statement>, telemetry::kBeaconTypeCount> insertValue;
  std::array<std::unique_ptr<Statement>, telemetry::kBeaconTypeCount> insertValues;
  // The trend's upkeep (trend_schema.h): prepared on first use and kept.
  std::unique_ptr<Statement> lastFrame;
  std::unique_ptr<Statement> countedOf;      // a stored beacon's counted instant
  std::unique_ptr<Statement> countNew;       // one beacon's counted instant
  std::unique_ptr<Statement> countNewBatch;  // kBatchRows of them
  std::unique_ptr<Statement> countMoved;
  std::unique_ptr<Statement> countedBefore;  // whether a span held a beacon before this ingest
  struct TypeTrend {
    std::unique_ptr<Statement> values;   // of the beacons counted in a span
    std::unique_ptr<Statement> buckets;  // of a level in a span
    std::unique_ptr<Statement> write;
    std::unique_ptr<Statement> erase;
  };
  std::array<TypeTrend, telemetry::kBeaconTypeCount> trend;
};

// The values of frames added, of one type, not yet written.
struct PendingValues {
  int rows = 0;
  std::array<std::int64_t, kBatchRows> frameIds{};
  std::array<std::string, kBatchRows> obcTimes;
  std::vector<double> values;  // rows x the type's fields
};

// Receptions not yet written; station, source and ingestion time are the
// session's.
struct PendingReceptions {
  int rows = 0;
  std::array<std::int64_t, kBatchRows> frameIds{};
  std::array<std::int64_t, kBatchRows> types{};
  std::array<std::string, kBatchRows> rxTimes;
  std::array<std::optional<std::int64_t>, kBatchRows> rxInstants{};
};

// A frame this session found or added, in a small table by digest: a file
// often carries one frame many times over (a beacon sent again, short frames
// that keep the bytes of a longer one before them), and each look-up was a
// statement step. Valid for its session only: between sessions another writer
// or a rollback may change the archive.
struct RecentFrame {
  bool valid = false;
  std::int64_t type = 0;
  std::int64_t digest = 0;
  std::int64_t id = 0;
  std::vector<std::uint8_t> bytes;
  // The reception time of the frame's last reception in this session: the
  // same again is a reception the archive would ignore.
  std::string rxTime;
};
constexpr std::size_t kRecentFrames = 16;

// The frame addKnown last looked up and the archive did not hold, until the
// next add(): that add() is of the same row, with its values, and need not
// look it up again.
struct AbsentFrame {
  bool valid = false;
  std::int64_t type = 0;
  std::int64_t digest = 0;
  std::vector<std::uint8_t> bytes;
};

// What an ingest keeps between its rows, kept by the archive with its
// statements: a session of its own allocated and freed a few hundred strings
// (a short file's ingest spent as long on that as on its frames). A session
// starts with none waiting and no recent frame, whatever the previous one left.
// A reception of the session with a parsed time, for the trend's upkeep.
struct HeardAt {
  std::int64_t frameId;
  std::int64_t type;
  std::int64_t instant;
  friend bool operator<(const HeardAt& a, const HeardAt& b) {
    return a.frameId != b.frameId ? a.frameId < b.frameId : a.instant < b.instant;
  }
};

// A bucket's reductions while they are worked out.
struct BucketStats {
  std::int64_t records = 0;
  std::vector<double> min, max, sum;
  std::vector<std::int64_t> n;

  explicit BucketStats(std::size_t fields) : min(fields), max(fields), sum(fields), n(fields) {}
  void add(std::size_t field, double low, double high, std::int64_t count, double total) {
    if (count == 0) return;
    if (n[field] == 0) {
      min[field] = low;
      max[field] = high;
    } else {
      min[field] = std::min(min[field], low);
      max[field] = std::max(max[field], high);
    }
    n[field] += count;
    sum[field] += total;
  }
  void add(const BucketStats& other) {
    records += other.records;
    for (std::size_t f = 0; f < n.size(); ++f) add(f, other.min[f], other.max[f], other.n[f], other.sum[f]);
  }
  // One beacon: its values packed from column `first` of the row on.
  void addValues(sqlite3_stmt* row, int first) {
    ++records;
    for (std::size_t f = 0; f < n.size(); ++f) {
      const double value = packedValue(row, f, first);
      if (!std::isnan(value)) add(f, value, value, 1, value);  // NaN is stored as NULL
    }
  }
  // A kept bucket: records, then its stats column.
  void addKept(sqlite3_stmt* row, int first) {
    records += sqlite3_column_int64(row, first);
    const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(row, first + 1));
    const auto size = static_cast<std::size_t>(sqlite3_column_bytes(row, first + 1));
    const std::size_t kept = std::min(n.size(), size / (sizeof(double) * trend_sql::kStatsPerField));
    for (std::size_t f = 0; f < kept; ++f) {
      const unsigned char* at = bytes + f * sizeof(double) * trend_sql::kStatsPerField;
      add(f, statAt(at), statAt(at + 8), static_cast<std::int64_t>(statAt(at + 16)), statAt(at + 24));
    }
  }
  std::vector<std::uint8_t> packed() const {
    constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
    std::vector<std::uint8_t> out;
    out.reserve(n.size() * sizeof(double) * trend_sql::kStatsPerField);
    for (std::size_t f = 0; f < n.size(); ++f) {
      const bool any = n[f] != 0;
      appendStat(out, any ? min[f] : kNone);
      appendStat(out, any ? max[f] : kNone);
      appendStat(out, static_cast<double>(n[f]));
      appendStat(out, any ? sum[f] : kNone);
    }
    return out;
  }
};

// The values of the type's counted beacons (?1: its number), packed, after
// `lead` columns; `rest` follows the WHERE.
std::string countedValuesSql(BeaconType type, const std::string& lead, const std::string& rest) {
  std::vector<std::string> columns;
  columns.reserve(valueColumns(type).size());
  for (const std::string& column : valueColumns(type)) columns.push_back("v." + quotedName(column));
  return "SELECT " + lead + packedColumns(columns) + " FROM trend_counted c JOIN " + quotedName(valueTable(type)) +
         " v ON v.frame_id = c.frame_id WHERE c.beacon_type = ?1 " + rest;
}

std::string bucketWriteSql(BeaconType type) {
  return "INSERT OR REPLACE INTO " + quotedName(trend_sql::bucketTable(type)) +
         " (level, bucket, records, stats) VALUES (?1, ?2, ?3, ?4)";
}

void writeBucket(Statement& write, const std::string& archive, int level, std::int64_t bucket,
                 const BucketStats& stats) {
  const std::vector<std::uint8_t> packed = stats.packed();
  write.bind(1, std::int64_t{level});
  write.bind(2, bucket);
  write.bind(3, stats.records);
  write.bindBlob(4, packed);
  write.step(archive);
  write.reset();
}

struct IngestBuffers {
  std::array<PendingValues, telemetry::kBeaconTypeCount> values;
  PendingReceptions receptions;
  std::array<RecentFrame, kRecentFrames> recent;
  AbsentFrame absent;
  std::vector<HeardAt> heard;
  // Per new frame of the session, ids ascending: the minute its values were
  // reduced into (the time of the reception it came with).
  std::vector<std::pair<std::int64_t, std::int64_t>> addedMinutes;
  // The new frames' reductions per type and minute, merged into the kept
  // minutes at the commit unless a minute is recomputed whole.
  std::array<std::map<std::int64_t, BucketStats>, telemetry::kBeaconTypeCount> addedStats;
};

class SqliteIngest final : public IngestSession {
 public:
  SqliteIngest(sqlite3* db, IngestStatements& statements, IngestBuffers& buffers, std::string archive,
               std::string station);
  ~SqliteIngest() override {
    if (!finished_) statements_.rollback->runIgnoringFailure();
  }
  void setSource(const std::string& source) override;
  void add(const FrameRow& row) override;
  bool addKnown(const FrameRow& row) override;
  IngestCounts commit() override;

 private:
  // The recent frame the row repeats, counted present and its reception
  // queued unless it repeats that too; false when the row is no such repeat.
  bool addRepeat(std::size_t slot, std::int64_t digest, const FrameRow& row);
  // A repeat of a recent frame, else a frame the archive holds: counted present
  // and its reception queued; false when the archive lacks the frame.
  bool addPresent(std::size_t slot, std::int64_t digest, const FrameRow& row);
  // The id of the row's frame in the archive.
  std::optional<std::int64_t> findFrame(const FrameRow& row, std::int64_t digest);
  // Makes the row's frame the recent one of its digest.
  void remember(std::int64_t digest, std::int64_t frameId, const FrameRow& row);
  void prepare();
  Statement& valueStatement(std::size_t slot, int rows);
  void writeValues(std::size_t slot);
  void writeReceptions();
  void addReception(std::int64_t frameId, const FrameRow& row);
  Statement& receptionStatement(int rows);
  // The kept reductions of every bucket this ingest's receptions left or entered.
  void maintainTrends();
  bool countedBefore(telemetry::BeaconType type, std::int64_t from, std::int64_t to);
  // A bucket of the type's level made anew from the values or the finer level.
  // With `added`, the kept bucket of that level and those reductions merged instead.
  void recomputeBucket(std::size_t slot, int level, std::int64_t bucket, std::int64_t width,
                       const BucketStats* added = nullptr);

  sqlite3* db_;
  IngestStatements& statements_;
  std::string archive_;
  std::string station_;
  std::string source_;
  std::string ingestedAt_ = nowUtcText();
  bool finished_ = false;
  IngestCounts counts_;
  std::array<PendingValues, telemetry::kBeaconTypeCount>& pendingValues_;
  PendingReceptions& pendingReceptions_;
  std::array<RecentFrame, kRecentFrames>& recentFrames_;
  AbsentFrame& absentFrame_;
  // Whether the one-row and the many-row insert of receptions have this
  // session's station, source and time bound.
  std::array<bool, 2> sessionColumnsBound_{};
  // The highest frame id before this ingest: the ingest's new frames are the
  // ones above (one writer at a time, and new ids only grow).
  std::int64_t lastFrameBefore_ = 0;
  // No beacon of the type whose buckets are being kept was counted, before
  // this ingest, in the days its new frames fall in: none of their buckets
  // need be asked for.
  bool daysWereEmpty_ = false;
  std::vector<HeardAt>& heard_;
  std::vector<std::pair<std::int64_t, std::int64_t>>& addedMinutes_;
  std::array<std::map<std::int64_t, BucketStats>, telemetry::kBeaconTypeCount>& addedStats_;
};

class SqliteArchive final : public Archive {
 public:
  SqliteArchive(std::string path, OpenMode mode, bool inMemory = false);
  ~SqliteArchive() override { sqlite3_close_v2(db_); }
  std::string describe() const override { return path_; }
  std::unique_ptr<IngestSession> beginIngest(const std::string& station) override {
    return std::make_unique<SqliteIngest>(db_, ingestStatements_, ingestBuffers_, path_, station);
  }
  void exportRecords(const ExportQuery& query, const RecordSink& sink) override;
  std::int64_t countRecords(const ExportQuery& query) override;
  ArchiveInfo info() override;
  std::optional<std::vector<std::string>> check() override;
  void readRows(const std::string& sql, const std::vector<SqlParam>& params, const SqlRowSink& sink) override;
  void setLockWait(std::chrono::milliseconds wait) override {
    lockWait_ = std::max(wait, std::chrono::milliseconds(0));
  }
  void interrupt() override {
    interrupted_.store(true);
    sqlite3_interrupt(db_);
  }
  void empty();
  bool keepsTrends() const override { return keepsTrends_; }

 private:
  void exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::string message = path_ + ": " + (error != nullptr ? error : sqlite3_errmsg(db_));
      sqlite3_free(error);
      throwFailure(db_, message, &interrupted_);
    }
  }
  void open(int flags, const std::string& name, int extraFlags);
  // The lock wait of setLockWait, cut short by interrupt(); SQLite's own
  // busy timeout would sleep through it.
  static int waitForLock(void* self, int attempt);
  std::optional<long long> storedVersion();
  std::optional<std::string> storedLayout();
  void writeLayout();
  void rebuildValues();
  void fillTrendBuckets();
  void ensureSchema();
  void checkReadable();

  std::string path_;
  bool inMemory_;
  OpenMode mode_;
  bool keepsTrends_ = true;  // a reader of an earlier version: false
  sqlite3* db_ = nullptr;
  std::atomic<bool> interrupted_{false};
  std::chrono::milliseconds lockWait_{kBusyTimeoutMs};
  std::chrono::steady_clock::time_point lockWaitSince_;
  // Finalized after the connection's close_v2, which waits for them.
  IngestStatements ingestStatements_;
  IngestBuffers ingestBuffers_;
  std::unique_ptr<Statement> infoFrames_;
  std::unique_ptr<Statement> infoReceptions_;
  std::vector<std::unique_ptr<Statement>> emptyStatements_;
  std::map<std::string, std::unique_ptr<Statement>, std::less<>> readStatements_;
};

// A path as an SQLite URI ("file:" and the path with the characters a URI
// gives a meaning escaped), for opening with URI parameters.
std::string sqliteUri(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '%' || c == '?' || c == '#' || byte < 0x21 || byte >= 0x7F) {
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 0x0F];
    } else {
      uri += c;
    }
  }
  return uri;
}

SqliteArchive::SqliteArchive(std::string path, OpenMode mode, bool inMemory)
    : path_(std::move(path)), inMemory_(inMemory), mode_(mode) {
  configureSqliteOnce();
  std::error_code ec;
  if (std::filesystem::is_directory(path_, ec)) throw ArchiveError(path_ + ": is a folder, not an archive file");
  if (mode_ == OpenMode::Read && !inMemory_) {
    // Looking creates nothing: the archive must be there.
    if (!std::filesystem::exists(path_, ec)) {
      throw ArchiveError(path_ + " could not be opened: " + (ec ? ec.message() : std::string(std::strerror(ENOENT))));
    }
    if (!std::filesystem::is_regular_file(path_, ec)) {
      throw ArchiveError(path_ + ": not an archive (not a regular file)");
    }
  }
  open(mode_ == OpenMode::Read ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, path_, 0);
  try {
    const std::string digest(kFrameDigestFunction);
    constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY;
    if (sqlite3_create_function_v2(db_, digest.c_str(), 1, kFlags, nullptr, frameDigestFunction, nullptr, nullptr,
                                   nullptr) != SQLITE_OK ||
        sqlite3_create_function_v2(db_, kPackFunction, -1, kFlags, nullptr, packFunction, nullptr, nullptr,
                                   nullptr) != SQLITE_OK ||
        sqlite3_create_function_v2(db_, trend_sql::kStatFunction, 2, kFlags, nullptr, statFunction, nullptr, nullptr,
                                   nullptr) != SQLITE_OK) {
      throw ArchiveError(path_ + ": " + sqlite3_errmsg(db_));
    }
    if (mode_ == OpenMode::Read) {
      checkReadable();
    } else {
      ensureSchema();
    }
    exec("PRAGMA cache_size = -65536");
    if (mode_ == OpenMode::Write) {
      // With WAL, FULL syncs the log at every commit: an ingest that reported its
      // counts survives a power cut too. One sync per ingest costs little next to
      // the ingest; NORMAL would leave the latest ingests to the next checkpoint.
      exec("PRAGMA synchronous = FULL");
    }
    if (inMemory_) {
      // Nothing to keep across a failure: a failed ingest's rollback would
      // need the journal that copied every page an ingest wrote (much of a
      // short input's time), and the pages of emptied tables need no zeros.
      exec("PRAGMA journal_mode = OFF");
      exec("PRAGMA secure_delete = OFF");
    }
    const auto prepare = [this](const char* sql) { return std::make_unique<Statement>(db_, sql, path_); };
    ingestStatements_.begin = prepare("BEGIN IMMEDIATE");
    ingestStatements_.interrupted = &interrupted_;
    ingestStatements_.commit = prepare("COMMIT");
    ingestStatements_.rollback = prepare("ROLLBACK");
  } catch (...) {
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw;
  }
}

void SqliteArchive::open(int flags, const std::string& name, int extraFlags) {
  const int rc = sqlite3_open_v2(name.c_str(), &db_, flags | extraFlags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    const std::string reason = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw ArchiveError(path_ + " could not be opened: " + reason);
  }
  sqlite3_busy_handler(db_, &SqliteArchive::waitForLock, this);
  // Every thousand steps of a statement: a long scan ends soon after an
  // interrupt() that came before it started, which sqlite3_interrupt alone
  // would miss.
  sqlite3_progress_handler(
      db_, 1000, [](void* flag) { return static_cast<std::atomic<bool>*>(flag)->load(std::memory_order_relaxed) ? 1 : 0; },
      &interrupted_);
}

int SqliteArchive::waitForLock(void* self, int attempt) {
  auto& archive = *static_cast<SqliteArchive*>(self);
  const auto now = std::chrono::steady_clock::now();
  if (attempt == 0) archive.lockWaitSince_ = now;
  if (archive.interrupted_.load() || now - archive.lockWaitSince_ >= archive.lockWait_) return 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(attempt < 10 ? 1 : 5));
  return archive.interrupted_.load() ? 0 : 1;
}

// The file must be an archive this program can read. An archive in WAL mode
// on read-only media or in a folder that is not ours cannot be read once its
// shared-memory file is gone, which SQLite would make: it is then read as
// unchanging, which holds only while no writer works on it, and a writer
// always leaves its -wal file beside it.
void SqliteArchive::checkReadable() {
  std::optional<long long> version;
  try {
    version = storedVersion();
  } catch (const ArchiveError&) {
    const int code = sqlite3_errcode(db_);
    std::error_code ec;
    if ((code != SQLITE_CANTOPEN && code != SQLITE_READONLY) || std::filesystem::exists(path_ + "-wal", ec) || ec) {
      throw;
    }
    sqlite3_close_v2(db_);
    db_ = nullptr;
    open(SQLITE_OPEN_READONLY, sqliteUri(path_) + "?immutable=1", SQLITE_OPEN_URI);
    version = storedVersion();
  }
  if (!version) throw ArchiveError(path_ + ": not an archive (an SQLite file without the archive's tables)");
  // Every older version reads as this one; those before the fingerprint were
  // all written under this layout.
  if (*version > kSchemaVersion) throw ArchiveError(path_ + ": " + newerSchemaMessage(*version));
  keepsTrends_ = *version >= kSqliteTrendStatsVersion;
  if (*version >= kFirstLayoutVersion && storedLayout() != currentLayoutFingerprint()) {
    throw ArchiveError(path_ + ": " + otherLayoutMessage());
  }
}

std::optional<std::vector<std::string>> SqliteArchive::check() {
  Statement integrity(db_, "PRAGMA integrity_check", path_);
  std::vector<std::string> problems;
  int rc = SQLITE_ROW;
  while ((rc = sqlite3_step(integrity.get())) == SQLITE_ROW) {
    const std::string_view line = integrity.text(0);
    if (line != "ok") problems.emplace_back(line);
  }
  // A page so damaged that the check itself stops is damage too; a busy or
  // unreadable file is not.
  if (rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB) {
    problems.emplace_back(sqlite3_errmsg(db_));
  } else if (rc != SQLITE_DONE) {
    throw ArchiveError(path_ + ": " + sqlite3_errmsg(db_));
  }
  return problems;
}

std::optional<long long> SqliteArchive::storedVersion() {
  Statement exists(db_, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'schema_version'", path_);
  exists.step(path_);
  if (sqlite3_column_int64(exists.get(), 0) == 0) return std::nullopt;
  Statement version(db_, "SELECT max(version) FROM schema_version", path_);
  version.step(path_);
  return sqlite3_column_int64(version.get(), 0);
}

void SqliteArchive::ensureSchema() {
  // Reading first: a file of garbage is named here, and an up-to-date archive
  // on read-only media can still be read.
  if (const auto version = storedVersion()) {
    if (*version > kSchemaVersion) throw ArchiveError(path_ + ": " + newerSchemaMessage(*version));
    if (*version == kSchemaVersion && storedLayout() == currentLayoutFingerprint()) return;
  } else {
    // A new archive only in a new (empty) file: another program's file keeps
    // its tables and its journal mode.
    Statement tables(db_, "SELECT count(*) FROM sqlite_master", path_);
    tables.step(path_);
    if (sqlite3_column_int64(tables.get(), 0) != 0) {
      throw ArchiveError(path_ + ": not an archive (an SQLite file without the archive's tables)");
    }
  }
  // Both are properties of the file: the page size only takes effect before the
  // first table, WAL cannot be switched inside a transaction. Larger pages hold
  // more of the frame keys (up to 513 bytes each) per page.
  exec("PRAGMA page_size = 16384");
  exec("PRAGMA journal_mode = WAL");
  exec("BEGIN IMMEDIATE");
  try {
    // Another process may have created or migrated the archive meanwhile.
    const auto version = storedVersion();
    if (!version) {
      for (const std::string& sql : schemaStatements(Dialect::Sqlite)) exec(sql);
      Statement insert(db_, "INSERT INTO schema_version (version) VALUES (?)", path_);
      insert.bind(1, static_cast<std::int64_t>(kSchemaVersion));
      insert.step(path_);
      writeLayout();
    } else if (*version > kSchemaVersion) {
      throw ArchiveError(path_ + ": " + newerSchemaMessage(*version));
    } else {
      // One step per version, all in this transaction: an archive is either
      // migrated to the end or left as it was.
      if (*version < kSchemaVersion) {
        for (long long from = *version; from < kSchemaVersion; ++from) {
          for (const std::string& sql : migrationStatements(Dialect::Sqlite, static_cast<int>(from))) exec(sql);
        }
        // Under another layout the values are decoded again below, and the
        // buckets filled from those.
        if (*version < kSqliteTrendStatsVersion && storedLayout() == currentLayoutFingerprint()) fillTrendBuckets();
        exec("DELETE FROM schema_version");
        Statement insert(db_, "INSERT INTO schema_version (version) VALUES (?)", path_);
        insert.bind(1, static_cast<std::int64_t>(kSchemaVersion));
        insert.step(path_);
      }
      if (storedLayout() != currentLayoutFingerprint()) {
        rebuildValues();
        for (const std::string& sql : trend_sql::rebuildStatements(Dialect::Sqlite)) exec(sql);
        fillTrendBuckets();
        writeLayout();
      }
    }
    exec("COMMIT");
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

// Every type's kept buckets reduced from the values of the beacons in
// trend_counted, into empty bucket tables: one pass over each type's values
// in time order, a minute written when the next begins, its reductions
// added to its hour, the hour's to its day.
void SqliteArchive::fillTrendBuckets() {
  constexpr int kLevels = static_cast<int>(kTrendBucketSecondsForIngest.size());
  for (const BeaconType type : telemetry::kBeaconTypes) {
    const std::size_t fields = valueColumns(type).size();
    Statement select(db_, countedValuesSql(type, "c.instant, ", "ORDER BY c.instant"), path_);
    Statement write(db_, bucketWriteSql(type), path_);
    std::vector<std::optional<std::pair<std::int64_t, BucketStats>>> open(kLevels);
    const auto bucketOf = [](int level, std::int64_t instant) {
      const std::int64_t width = kTrendBucketSecondsForIngest[static_cast<std::size_t>(level)];
      return instant - ((instant % width) + width) % width;
    };
    // The buckets of levels 0..through written, each merged into the one above
    // (open whenever a finer one is).
    const auto close = [&](int through) {
      for (int level = 0; level <= through; ++level) {
        auto& bucket = open[static_cast<std::size_t>(level)];
        if (!bucket) continue;
        writeBucket(write, path_, level, bucket->first, bucket->second);
        if (level + 1 < kLevels) open[static_cast<std::size_t>(level) + 1]->second.add(bucket->second);
        bucket.reset();
      }
    };
    select.bind(1, static_cast<std::int64_t>(type.number));
    while (select.step(path_) == SQLITE_ROW) {
      const std::int64_t instant = sqlite3_column_int64(select.get(), 0);
      int changed = -1;
      for (int level = 0; level < kLevels; ++level) {
        const auto& bucket = open[static_cast<std::size_t>(level)];
        if (bucket && bucket->first != bucketOf(level, instant)) changed = level;
      }
      close(changed);
      // Every level's bucket of this beacon open, the finer ones inside the coarser.
      for (int level = 0; level < kLevels; ++level) {
        auto& bucket = open[static_cast<std::size_t>(level)];
        if (!bucket) bucket.emplace(bucketOf(level, instant), BucketStats(fields));
      }
      open[0]->second.addValues(select.get(), 1);
    }
    close(kLevels - 1);
  }
}

std::optional<std::string> SqliteArchive::storedLayout() {
  Statement select(db_, "SELECT fingerprint FROM archive_layout", path_);
  if (select.step(path_) != SQLITE_ROW) return std::nullopt;
  return std::string(select.text(0));
}

void SqliteArchive::writeLayout() {
  exec("DELETE FROM archive_layout");
  Statement insert(db_, "INSERT INTO archive_layout (fingerprint) VALUES (?)", path_);
  insert.bind(1, std::string_view(currentLayoutFingerprint()));
  insert.step(path_);
}

// The archive keeps every frame's bytes: the values of any layout are those
// bytes decoded under it. So the value tables of another layout are dropped,
// and made and filled again, in the caller's transaction.
void SqliteArchive::rebuildValues() {
  std::vector<std::string> tables;
  {
    Statement select(db_, "SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'beacon\\_%' ESCAPE '\\'",
                     path_);
    while (select.step(path_) == SQLITE_ROW) tables.emplace_back(select.text(0));
  }
  for (const std::string& table : tables) exec("DROP TABLE " + quotedName(table));
  telemetry::RecordStore scratch(1);
  for (const BeaconType type : telemetry::kBeaconTypes) {
    exec(valueTableStatement(Dialect::Sqlite, type));
    std::string sql = "INSERT INTO " + quotedName(valueTable(type)) + " (frame_id, obc_time";
    std::string row = "?, ?";
    for (const std::string& column : valueColumns(type)) {
      sql += ", ";
      sql += quotedName(column);
      row += ", ?";
    }
    sql += ") VALUES (";
    sql += row;
    sql += ")";
    Statement insert(db_, sql, path_);
    Statement select(db_, "SELECT id, bytes, length FROM frames WHERE beacon_type = ? ORDER BY id", path_);
    select.bind(1, static_cast<std::int64_t>(type.number));
    while (select.step(path_) == SQLITE_ROW) {
      const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(select.get(), 1));
      const auto size = static_cast<std::size_t>(sqlite3_column_bytes(select.get(), 1));
      const std::optional<telemetry::RecordView> record =
          decodeStoredFrame(type, {data, data == nullptr ? 0 : size}, sqlite3_column_int64(select.get(), 2), scratch);
      if (!record) continue;
      insert.bind(1, static_cast<std::int64_t>(sqlite3_column_int64(select.get(), 0)));
      insert.bind(2, record->obcTime());
      int parameter = 3;
      // NaN is stored as NULL, as an ingest stores it.
      for (const double value : record->values()) insert.bind(parameter++, value);
      insert.step(path_);
      insert.reset();
    }
  }
}

SqliteIngest::SqliteIngest(sqlite3* db, IngestStatements& statements, IngestBuffers& buffers, std::string archive,
                           std::string station)
    : db_(db),
      statements_(statements),
      archive_(std::move(archive)),
      station_(std::move(station)),
      pendingValues_(buffers.values),
      pendingReceptions_(buffers.receptions),
      recentFrames_(buffers.recent),
      absentFrame_(buffers.absent),
      heard_(buffers.heard),
      addedMinutes_(buffers.addedMinutes),
      addedStats_(buffers.addedStats) {
  // The write lock from the start: two ingests never interleave, and a busy
  // archive is waited for here rather than failing at the first insert.
  if (const auto error = statements_.begin->run()) {
    finished_ = true;
    throwFailure(db_, archive_ + " could not be written: " + *error, statements_.interrupted);
  }
  // A session that failed left its rows; they were rolled back with it.
  for (PendingValues& pending : pendingValues_) {
    pending.rows = 0;
    pending.values.clear();
  }
  pendingReceptions_.rows = 0;
  heard_.clear();
  addedMinutes_.clear();
  for (auto& stats : addedStats_) stats.clear();
  for (RecentFrame& recent : recentFrames_) recent.valid = false;
  absentFrame_.valid = false;
  try {
    if (!statements_.insertReceptions) prepare();
    Statement& last = *statements_.lastFrame;
    last.step(archive_);
    lastFrameBefore_ = sqlite3_column_int64(last.get(), 0);
    last.reset();
  } catch (...) {
    statements_.insertReceptions.reset();  // all again next time
    statements_.rollback->runIgnoringFailure();
    finished_ = true;
    throw;
  }
}

void SqliteIngest::prepare() {
  statements_.lastFrame = std::make_unique<Statement>(db_, "SELECT coalesce(max(id), 0) FROM frames", archive_);
  // Found by digest, told apart by bytes: frames with one digest stay two.
  statements_.selectFrame = std::make_unique<Statement>(
      db_, "SELECT id FROM frames WHERE beacon_type = ?1 AND digest = ?2 AND bytes = ?3", archive_);
  statements_.insertFrame = std::make_unique<Statement>(
      db_, "INSERT INTO frames (beacon_type, bytes, length, digest) VALUES (?, ?, ?, ?)", archive_);
  // OR IGNORE, not ON CONFLICT DO NOTHING: a statement of many rows that may
  // abort halfway keeps a journal of its own, which wrote every page the rows
  // touched to a temporary file. The only constraint a reception can break is
  // the unique one: every column bound NOT NULL is an integer or a string.
  const auto receptions = [this](int rows) {
    std::string sql = "INSERT OR IGNORE INTO receptions (frame_id, beacon_type, station, rx_time, rx_instant, source, "
                      "ingested_at) VALUES ";
    for (int row = 0; row < rows; ++row) sql += row == 0 ? "(?, ?, ?, ?, ?, ?, ?)" : ", (?, ?, ?, ?, ?, ?, ?)";
    return std::make_unique<Statement>(db_, sql, archive_);
  };
  statements_.insertReception = receptions(1);
  statements_.insertReceptions = receptions(kBatchRows);  // last: it marks the set complete
}

// Bindings outlive a reset: what is the same for every reception of the
// session is bound once per source, from members that do not change
// meanwhile, before the statement's first step. Until then the statement may
// still hold the previous session's, which nothing reads.
Statement& SqliteIngest::receptionStatement(int rows) {
  const std::size_t which = rows == 1 ? 0 : 1;
  Statement& insert = rows == 1 ? *statements_.insertReception : *statements_.insertReceptions;
  if (!sessionColumnsBound_[which]) {
    for (int row = 0; row < rows; ++row) {
      insert.bindStatic(row * 7 + 3, station_);
      insert.bindStatic(row * 7 + 6, source_);
      insert.bindStatic(row * 7 + 7, ingestedAt_);
    }
    sessionColumnsBound_[which] = true;
  }
  return insert;
}

void SqliteIngest::setSource(const std::string& source) {
  writeReceptions();  // the waiting ones came from the previous source
  source_ = source;
  sessionColumnsBound_ = {};
}

Statement& SqliteIngest::valueStatement(std::size_t slot, int rows) {
  // Made on first use: an ingest of a few frames needs one or two of them.
  std::unique_ptr<Statement>& statement =
      rows == 1 ? statements_.insertValue[slot] : statements_.insertValues[slot];
  if (!statement) {
    const BeaconType type = telemetry::kBeaconTypes[slot];
    std::string sql = "INSERT INTO " + quotedName(valueTable(type)) + " (frame_id, obc_time";
    std::string row = "(?, ?";
    for (const std::string& column : valueColumns(type)) {
      sql += ", " + quotedName(column);
      row += ", ?";
    }
    row += ')';
    sql += ") VALUES ";
    for (int i = 0; i < rows; ++i) {
      if (i > 0) sql += ", ";
      sql += row;
    }
    statement = std::make_unique<Statement>(db_, sql, archive_);
  }
  return *statement;
}

void SqliteIngest::writeValues(std::size_t slot) {
  PendingValues& pending = pendingValues_[slot];
  if (pending.rows == 0) return;
  const int fields = static_cast<int>(valueColumns(telemetry::kBeaconTypes[slot]).size());
  const int perStatement = pending.rows == kBatchRows ? kBatchRows : 1;
  Statement& insert = valueStatement(slot, perStatement);
  for (int first = 0; first < pending.rows; first += perStatement) {
    int parameter = 1;
    for (int row = first; row < first + perStatement; ++row) {
      const auto r = static_cast<std::size_t>(row);
      insert.bind(parameter++, pending.frameIds[r]);
      insert.bindStatic(parameter++, pending.obcTimes[r]);
      // NaN is stored as NULL by SQLite and read back as NaN.
      const double* values = pending.values.data() + r * static_cast<std::size_t>(fields);
      for (int field = 0; field < fields; ++field) insert.bind(parameter++, values[field]);
    }
    insert.step(archive_);
    insert.reset();
  }
  pending.rows = 0;
  pending.values.clear();
}

void SqliteIngest::writeReceptions() {
  PendingReceptions& pending = pendingReceptions_;
  if (pending.rows == 0) return;
  const int perStatement = pending.rows == kBatchRows ? kBatchRows : 1;
  Statement& insert = receptionStatement(perStatement);
  for (int first = 0; first < pending.rows; first += perStatement) {
    for (int row = first; row < first + perStatement; ++row) {
      const auto r = static_cast<std::size_t>(row);
      const int base = (row - first) * 7;
      insert.bind(base + 1, pending.frameIds[r]);
      insert.bind(base + 2, pending.types[r]);
      insert.bindStatic(base + 4, pending.rxTimes[r]);
      if (pending.rxInstants[r]) {
        insert.bind(base + 5, *pending.rxInstants[r]);
      } else {
        insert.bindNull(base + 5);
      }
    }
    insert.step(archive_);
    insert.reset();
    counts_.receptionsAdded += sqlite3_changes(db_);
  }
  pending.rows = 0;
}

void SqliteIngest::add(const FrameRow& row) {
  const auto slot = telemetry::beaconSlot(row.type);
  if (!slot) return;
  const auto s = static_cast<std::size_t>(*slot);

  // The session holds the write lock: no other writer adds the frame between
  // the look-up and the insert. A frame addKnown has just looked for in vain
  // is neither recent nor in the archive: only added since.
  const bool knownAbsent = absentFrame_.valid && absentFrame_.type == row.type.number &&
                           std::equal(absentFrame_.bytes.begin(), absentFrame_.bytes.end(), row.bytes.begin(),
                                      row.bytes.end());
  absentFrame_.valid = false;
  const std::int64_t digest = knownAbsent ? absentFrame_.digest : frameDigest(row.bytes);
  if (!knownAbsent && addPresent(s, digest, row)) return;
  Statement& insertFrame = *statements_.insertFrame;
  insertFrame.bind(1, static_cast<std::int64_t>(row.type.number));
  insertFrame.bindBlob(2, row.bytes);
  insertFrame.bind(3, row.length);
  insertFrame.bind(4, digest);
  insertFrame.step(archive_);
  insertFrame.reset();
  const std::int64_t frameId = sqlite3_last_insert_rowid(db_);
  ++counts_.added[s];
  PendingValues& values = pendingValues_[s];
  const auto r = static_cast<std::size_t>(values.rows++);
  values.frameIds[r] = frameId;
  values.obcTimes[r].assign(row.obcTime);
  // As many as the statement has columns, whatever the row carries.
  const std::size_t fields = valueColumns(row.type).size();
  values.values.insert(values.values.end(), row.values.begin(),
                       row.values.begin() + static_cast<std::ptrdiff_t>(std::min(fields, row.values.size())));
  values.values.resize(static_cast<std::size_t>(values.rows) * fields, std::numeric_limits<double>::quiet_NaN());
  if (row.rxInstant) {
    // Reduced here, while the values are at hand: the commit need not read
    // them back unless the frame's counted reception turns out another.
    const std::int64_t minute = *row.rxInstant - ((*row.rxInstant % 60) + 60) % 60;
    addedMinutes_.emplace_back(frameId, minute);
    BucketStats& stats = addedStats_[s].try_emplace(minute, fields).first->second;
    ++stats.records;
    const double* added = values.values.data() + static_cast<std::size_t>(values.rows - 1) * fields;
    for (std::size_t f = 0; f < fields; ++f) {
      if (!std::isnan(added[f])) stats.add(f, added[f], added[f], 1, added[f]);
    }
  }
  if (values.rows == kBatchRows) writeValues(s);
  remember(digest, frameId, row);
  addReception(frameId, row);
}

std::optional<std::int64_t> SqliteIngest::findFrame(const FrameRow& row, std::int64_t digest) {
  Statement& select = *statements_.selectFrame;
  select.bind(1, static_cast<std::int64_t>(row.type.number));
  select.bind(2, digest);
  select.bindBlob(3, row.bytes);
  std::optional<std::int64_t> id;
  if (select.step(archive_) == SQLITE_ROW) id = sqlite3_column_int64(select.get(), 0);
  select.reset();
  return id;
}

void SqliteIngest::remember(std::int64_t digest, std::int64_t frameId, const FrameRow& row) {
  RecentFrame& recent = recentFrames_[static_cast<std::uint64_t>(digest) % kRecentFrames];
  recent.valid = true;
  recent.type = row.type.number;
  recent.digest = digest;
  recent.id = frameId;
  recent.bytes.assign(row.bytes.begin(), row.bytes.end());
  recent.rxTime.assign(row.rxTimestamp);
}

// A repeat of a recent frame, else the archive's look-up: only a frame it does
// not hold needs its values.
bool SqliteIngest::addKnown(const FrameRow& row) {
  const auto slot = telemetry::beaconSlot(row.type);
  if (!slot) return false;
  const auto s = static_cast<std::size_t>(*slot);
  const std::int64_t digest = frameDigest(row.bytes);
  if (addPresent(s, digest, row)) return true;
  absentFrame_.valid = true;
  absentFrame_.type = row.type.number;
  absentFrame_.digest = digest;
  absentFrame_.bytes.assign(row.bytes.begin(), row.bytes.end());
  return false;
}

bool SqliteIngest::addPresent(std::size_t slot, std::int64_t digest, const FrameRow& row) {
  if (addRepeat(slot, digest, row)) return true;
  const std::optional<std::int64_t> found = findFrame(row, digest);
  if (!found) return false;
  ++counts_.present[slot];
  remember(digest, *found, row);
  addReception(*found, row);
  return true;
}

bool SqliteIngest::addRepeat(std::size_t slot, std::int64_t digest, const FrameRow& row) {
  RecentFrame& recent = recentFrames_[static_cast<std::uint64_t>(digest) % kRecentFrames];
  if (!recent.valid || recent.type != row.type.number || recent.digest != digest ||
      !std::equal(recent.bytes.begin(), recent.bytes.end(), row.bytes.begin(), row.bytes.end())) {
    return false;
  }
  ++counts_.present[slot];
  if (recent.rxTime == row.rxTimestamp) return true;
  recent.rxTime.assign(row.rxTimestamp);
  addReception(recent.id, row);
  return true;
}

void SqliteIngest::addReception(std::int64_t frameId, const FrameRow& row) {
  PendingReceptions& receptions = pendingReceptions_;
  const auto r = static_cast<std::size_t>(receptions.rows++);
  receptions.frameIds[r] = frameId;
  receptions.types[r] = row.type.number;
  receptions.rxTimes[r].assign(row.rxTimestamp);
  receptions.rxInstants[r] = row.rxInstant;
  if (row.rxInstant) heard_.push_back({frameId, row.type.number, *row.rxInstant});
  if (receptions.rows == kBatchRows) writeReceptions();
}

IngestCounts SqliteIngest::commit() {
  for (std::size_t slot = 0; slot < pendingValues_.size(); ++slot) writeValues(slot);
  writeReceptions();
  maintainTrends();
  if (const auto error = statements_.commit->run()) {
    throwFailure(db_, archive_ + " could not be written: " + *error, statements_.interrupted);
  }
  finished_ = true;
  return counts_;
}


// The buckets are recomputed here rather than by SQL aggregates: the
// statements of a type's hundreds of reductions took longer to prepare than a
// short ingest, and the aggregates cost a step of SQLite's machine per value.
void SqliteIngest::maintainTrends() {
  if (!statements_.countMoved) {
    statements_.countedOf =
        std::make_unique<Statement>(db_, "SELECT instant FROM trend_counted WHERE frame_id = ?1", archive_);
    std::string insert = "INSERT OR REPLACE INTO trend_counted (frame_id, beacon_type, instant) VALUES (?, ?, ?)";
    statements_.countNew = std::make_unique<Statement>(db_, insert, archive_);
    for (int row = 1; row < kBatchRows; ++row) insert += ", (?, ?, ?)";
    statements_.countNewBatch = std::make_unique<Statement>(db_, insert, archive_);
    statements_.countMoved = std::make_unique<Statement>(
        db_,
        "INSERT INTO trend_counted (frame_id, beacon_type, instant) VALUES (?1, ?2, ?3) "
        "ON CONFLICT (frame_id) DO UPDATE SET instant = excluded.instant",
        archive_);  // last: it marks the set complete
  }
  // The minutes each type's moved beacons left or entered.
  std::array<std::vector<std::int64_t>, telemetry::kBeaconTypeCount> minutes;
  const auto minuteOf = [](std::int64_t instant) { return instant - ((instant % 60) + 60) % 60; };
  // Each beacon heard once, at its earliest reception of this ingest.
  std::sort(heard_.begin(), heard_.end());
  heard_.erase(std::unique(heard_.begin(), heard_.end(),
                           [](const HeardAt& a, const HeardAt& b) { return a.frameId == b.frameId; }),
               heard_.end());
  std::array<HeardAt, kBatchRows> batch{};
  int batched = 0;
  const auto writeNew = [&](int rows) {
    Statement& insert = rows == kBatchRows ? *statements_.countNewBatch : *statements_.countNew;
    for (int first = 0; first < batched; first += rows) {
      for (int row = 0; row < rows; ++row) {
        const HeardAt& h = batch[static_cast<std::size_t>(first) + static_cast<std::size_t>(row)];
        insert.bind(row * 3 + 1, h.frameId);
        insert.bind(row * 3 + 2, h.type);
        insert.bind(row * 3 + 3, h.instant);
      }
      insert.step(archive_);
      insert.reset();
    }
    batched = 0;
  };
  for (const HeardAt& h : heard_) {
    const auto slot = telemetry::beaconSlot(BeaconType(static_cast<int>(h.type)));
    if (!slot) continue;
    auto& touched = minutes[static_cast<std::size_t>(*slot)];
    if (h.frameId > lastFrameBefore_) {
      // New with this ingest: no counted reception yet. Its values are in
      // addedStats under the minute of the reception it came with; should
      // that not be its earliest, both minutes are recomputed whole.
      batch[static_cast<std::size_t>(batched++)] = h;
      if (batched == kBatchRows) writeNew(kBatchRows);
      const auto added = std::lower_bound(addedMinutes_.begin(), addedMinutes_.end(),
                                          std::pair<std::int64_t, std::int64_t>{h.frameId, INT64_MIN});
      const bool reduced = added != addedMinutes_.end() && added->first == h.frameId;
      if (!reduced || added->second != minuteOf(h.instant)) {
        touched.push_back(minuteOf(h.instant));
        if (reduced) touched.push_back(added->second);
      }
      continue;
    }
    Statement& select = *statements_.countedOf;
    select.bind(1, h.frameId);
    std::optional<std::int64_t> old;
    if (select.step(archive_) == SQLITE_ROW) old = sqlite3_column_int64(select.get(), 0);
    select.reset();
    if (old && *old <= h.instant) continue;
    Statement& move = *statements_.countMoved;
    move.bind(1, h.frameId);
    move.bind(2, h.type);
    move.bind(3, h.instant);
    move.step(archive_);
    move.reset();
    touched.push_back(minuteOf(h.instant));
    if (old) touched.push_back(minuteOf(*old));
  }
  writeNew(1);
  for (std::size_t slot = 0; slot < minutes.size(); ++slot) {
    if (minutes[slot].empty() && addedStats_[slot].empty()) continue;
    std::vector<std::int64_t> whole = std::move(minutes[slot]);
    std::sort(whole.begin(), whole.end());
    whole.erase(std::unique(whole.begin(), whole.end()), whole.end());
    // A pass on a new day asks once, not once per bucket.
    daysWereEmpty_ = false;
    if (!addedStats_[slot].empty()) {
      constexpr std::int64_t kDay = kTrendBucketSecondsForIngest[2];
      const auto dayOf = [](std::int64_t x) { return x - ((x % kDay) + kDay) % kDay; };
      daysWereEmpty_ = !countedBefore(telemetry::kBeaconTypes[slot], dayOf(addedStats_[slot].begin()->first),
                                      dayOf(addedStats_[slot].rbegin()->first) + kDay);
    }
    // Minutes only added to take the new frames' reductions; the others are
    // made anew from every beacon counted in them.
    for (const auto& [minute, stats] : addedStats_[slot]) {
      if (!std::binary_search(whole.begin(), whole.end(), minute)) recomputeBucket(slot, 0, minute, 60, &stats);
    }
    for (const std::int64_t minute : whole) recomputeBucket(slot, 0, minute, 60);
    // Then the hours of every minute touched, then their days: one that lost
    // a beacon made anew from the finer level, one that only gained the new
    // frames their reductions added to the kept bucket (one row read, not
    // up to sixty).
    std::vector<std::int64_t> remade = std::move(whole);
    const std::size_t fields = valueColumns(telemetry::kBeaconTypes[slot]).size();
    for (int level = 1; level < 3; ++level) {
      const std::int64_t width = kTrendBucketSecondsForIngest[static_cast<std::size_t>(level)];
      const auto floorOf = [width](std::int64_t x) { return x - ((x % width) + width) % width; };
      for (std::int64_t& bucket : remade) bucket = floorOf(bucket);
      std::sort(remade.begin(), remade.end());
      remade.erase(std::unique(remade.begin(), remade.end()), remade.end());
      std::map<std::int64_t, BucketStats> gained;
      for (const auto& [minute, stats] : addedStats_[slot]) {
        const std::int64_t bucket = floorOf(minute);
        if (std::binary_search(remade.begin(), remade.end(), bucket)) continue;
        gained.try_emplace(bucket, fields).first->second.add(stats);
      }
      for (const std::int64_t bucket : remade) recomputeBucket(slot, level, bucket, width);
      for (const auto& [bucket, stats] : gained) recomputeBucket(slot, level, bucket, width, &stats);
    }
  }
}

// Whether a beacon of the type was counted in [from, to) before this ingest.
// Asked of a bucket that only gains new frames: no beacon moved into or out of
// it, so its kept row exists exactly when such a beacon does.
bool SqliteIngest::countedBefore(BeaconType type, std::int64_t from, std::int64_t to) {
  if (!statements_.countedBefore) {
    statements_.countedBefore = std::make_unique<Statement>(
        db_,
        "SELECT EXISTS (SELECT 1 FROM trend_counted WHERE beacon_type = ?1 AND instant >= ?2 AND instant < ?3 AND "
        "frame_id <= ?4)",
        archive_);
  }
  Statement& select = *statements_.countedBefore;
  select.bind(1, static_cast<std::int64_t>(type.number));
  select.bind(2, from);
  select.bind(3, to);
  select.bind(4, lastFrameBefore_);
  const bool found = select.step(archive_) == SQLITE_ROW && sqlite3_column_int64(select.get(), 0) != 0;
  select.reset();
  return found;
}

void SqliteIngest::recomputeBucket(std::size_t slot, int level, std::int64_t bucket, std::int64_t width,
                                   const BucketStats* added) {
  const BeaconType type = telemetry::kBeaconTypes[slot];
  const std::size_t fields = valueColumns(type).size();
  IngestStatements::TypeTrend& trend = statements_.trend[slot];
  // Each made on first use: a short ingest needs few of them, and preparing
  // a statement of a type's hundreds of columns costs as much as a frame.
  const auto prepared = [&](std::unique_ptr<Statement>& statement, const auto& sql) -> Statement& {
    if (!statement) statement = std::make_unique<Statement>(db_, sql(), archive_);
    return *statement;
  };
  const auto valuesSql = [&] { return countedValuesSql(type, "", "AND c.instant >= ?2 AND c.instant < ?3"); };
  const std::string table = quotedName(trend_sql::bucketTable(type));
  const auto bucketsSql = [&] {
    return "SELECT records, stats FROM " + table + " WHERE level = ?1 AND bucket >= ?2 AND bucket < ?3";
  };
  const auto eraseSql = [&] { return "DELETE FROM " + table + " WHERE level = ?1 AND bucket = ?2"; };
  const auto writeSql = [&] { return bucketWriteSql(type); };
  BucketStats stats = added != nullptr ? *added : BucketStats(fields);
  if (added != nullptr && (daysWereEmpty_ || !countedBefore(type, bucket, bucket + width))) {
    // A new bucket: nothing kept to add to, and a short ingest of new passes
    // need not prepare the statement that reads a type's buckets.
  } else if (level == 0 && added == nullptr) {
    Statement& select = prepared(trend.values, valuesSql);
    select.bind(1, static_cast<std::int64_t>(type.number));
    select.bind(2, bucket);
    select.bind(3, bucket + width);
    while (select.step(archive_) == SQLITE_ROW) stats.addValues(select.get(), 0);
    select.reset();
  } else {
    // From the finer level's buckets inside this one, or the kept minute.
    Statement& select = prepared(trend.buckets, bucketsSql);
    select.bind(1, std::int64_t{added != nullptr ? level : level - 1});
    select.bind(2, bucket);
    select.bind(3, bucket + width);
    while (select.step(archive_) == SQLITE_ROW) stats.addKept(select.get(), 0);
    select.reset();
  }
  if (stats.records == 0) {
    Statement& erase = prepared(trend.erase, eraseSql);
    erase.bind(1, std::int64_t{level});
    erase.bind(2, bucket);
    erase.step(archive_);
    erase.reset();
    return;
  }
  writeBucket(prepared(trend.write, writeSql), archive_, level, bucket, stats);
}

namespace {

class SqliteRow final : public SqlRow {
 public:
  explicit SqliteRow(sqlite3_stmt* stmt) : stmt_(stmt) {}
  bool isNull(int column) const override { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  std::int64_t integer(int column) const override { return sqlite3_column_int64(stmt_, column); }
  double number(int column) const override { return sqlite3_column_double(stmt_, column); }
  std::string_view text(int column) const override {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return data == nullptr ? std::string_view()
                           : std::string_view(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
  }

 private:
  sqlite3_stmt* stmt_;
};

}  // namespace

void SqliteArchive::readRows(const std::string& sql, const std::vector<SqlParam>& params, const SqlRowSink& sink) {
  // A trend asks a few statements again and again as a chart zooms.
  auto it = readStatements_.find(sql);
  if (it == readStatements_.end()) {
    if (readStatements_.size() >= 64) readStatements_.clear();
    it = readStatements_.emplace(sql, std::make_unique<Statement>(db_, sql, path_)).first;
  }
  Statement& select = *it->second;
  const auto reset = std::unique_ptr<Statement, void (*)(Statement*)>(&select, [](Statement* s) {
    s->reset();
    sqlite3_clear_bindings(s->get());
  });
  for (std::size_t i = 0; i < params.size(); ++i) {
    const std::string name = "$" + std::to_string(i + 1);
    const int index = sqlite3_bind_parameter_index(select.get(), name.c_str());
    if (index == 0) continue;
    if (const auto* integer = std::get_if<std::int64_t>(&params[i])) {
      select.bind(index, *integer);
    } else if (const auto* number = std::get_if<double>(&params[i])) {
      select.bind(index, *number);
    } else {
      select.bind(index, std::string_view(std::get<std::string>(params[i])));
    }
  }
  const SqliteRow row(select.get());
  while (select.step(path_) == SQLITE_ROW) sink(row);
}

std::int64_t SqliteArchive::countRecords(const ExportQuery& query) {
  if (!telemetry::beaconSlot(query.type)) return 0;
  // The receptions alone: every reception has its frame's values, and the
  // covering index answers without reaching the table.
  std::string sql = "SELECT count(*) FROM receptions r WHERE r.beacon_type = ?1";
  if (query.from) sql += " AND r.rx_instant >= ?2";
  if (query.toExclusive) sql += " AND r.rx_instant < ?3";
  if (query.station) sql += " AND r.station = ?4";
  Statement select(db_, sql, path_);
  select.bind(1, static_cast<std::int64_t>(query.type.number));
  if (query.from) select.bind(2, *query.from);
  if (query.toExclusive) select.bind(3, *query.toExclusive);
  if (query.station) select.bind(4, std::string_view(*query.station));
  select.step(path_);
  return sqlite3_column_int64(select.get(), 0);
}

void SqliteArchive::exportRecords(const ExportQuery& query, const RecordSink& sink) {
  if (!telemetry::beaconSlot(query.type)) return;
  Statement select(db_, receptionQuery(Dialect::Sqlite, query), path_);
  int parameter = 1;
  select.bind(parameter++, static_cast<std::int64_t>(query.type.number));
  if (query.from) select.bind(parameter++, *query.from);
  if (query.toExclusive) select.bind(parameter++, *query.toExclusive);
  if (query.station) select.bind(parameter++, std::string_view(*query.station));

  FirstReceptions first(query.eachReception);
  ArchivedRecord out;
  out.record.values.assign(static_cast<std::size_t>(telemetry::fieldRange(query.type).size()), 0.0);
  while (select.step(path_) == SQLITE_ROW) {
    if (!first.keep(sqlite3_column_int64(select.get(), 0))) continue;
    out.station.assign(select.text(1));
    out.record.rxTimestamp.assign(select.text(2));
    out.rxInstant = select.optionalInt(3);
    out.record.obcTime.assign(select.text(4));
    int column = 5;
    for (double& value : out.record.values) {
      // One call of the column API per value: NULL reads as 0, so only a 0 is
      // asked its type.
      value = sqlite3_column_double(select.get(), column);
      if (value == 0.0 && sqlite3_column_type(select.get(), column) == SQLITE_NULL) {
        value = std::numeric_limits<double>::quiet_NaN();
      }
      ++column;
    }
    sink(out);
  }
}

ArchiveInfo SqliteArchive::info() {
  ArchiveInfo result;
  if (!infoReceptions_) {
    infoFrames_ = std::make_unique<Statement>(db_, "SELECT beacon_type, count(*) FROM frames GROUP BY beacon_type", path_);
    infoReceptions_ = std::make_unique<Statement>(
        db_,
        "SELECT beacon_type, station, count(*), min(rx_instant), max(rx_instant) FROM receptions "
        "GROUP BY beacon_type, station ORDER BY beacon_type, station",
        path_);
  }
  // Reset however the reading ends, an exception included.
  const auto resetFrames = std::unique_ptr<Statement, void (*)(Statement*)>(infoFrames_.get(), [](Statement* s) { s->reset(); });
  Statement& frames = *infoFrames_;
  std::array<std::int64_t, telemetry::kBeaconTypeCount> frameCounts{};
  while (frames.step(path_) == SQLITE_ROW) {
    if (const auto slot = telemetry::beaconSlot(BeaconType(static_cast<int>(sqlite3_column_int64(frames.get(), 0))))) {
      frameCounts[static_cast<std::size_t>(*slot)] = sqlite3_column_int64(frames.get(), 1);
    }
  }
  std::array<std::vector<StationInfo>, telemetry::kBeaconTypeCount> stations;
  const auto resetReceptions =
      std::unique_ptr<Statement, void (*)(Statement*)>(infoReceptions_.get(), [](Statement* s) { s->reset(); });
  Statement& receptions = *infoReceptions_;
  while (receptions.step(path_) == SQLITE_ROW) {
    const auto slot = telemetry::beaconSlot(BeaconType(static_cast<int>(sqlite3_column_int64(receptions.get(), 0))));
    if (!slot) continue;
    stations[static_cast<std::size_t>(*slot)].push_back(
        {std::string(receptions.text(1)), sqlite3_column_int64(receptions.get(), 2), receptions.optionalInt(3),
         receptions.optionalInt(4)});
  }
  for (std::size_t slot = 0; slot < telemetry::kBeaconTypes.size(); ++slot) {
    if (frameCounts[slot] == 0) continue;
    result.types.push_back({telemetry::kBeaconTypes[slot], frameCounts[slot], std::move(stations[slot])});
  }
  if (inMemory_) return result;
  std::error_code ec;
  for (const std::string& file : {path_, path_ + "-wal"}) {
    const auto size = std::filesystem::file_size(file, ec);
    if (!ec) result.sizeBytes += static_cast<std::int64_t>(size);
  }
  return result;
}

void SqliteArchive::empty() {
  if (emptyStatements_.empty()) {
    std::vector<std::string> tables = {"receptions", "frames", "trend_counted"};
    for (const BeaconType type : telemetry::kBeaconTypes) tables.push_back(valueTable(type));
    for (const BeaconType type : telemetry::kBeaconTypes) tables.push_back(trend_sql::bucketTable(type));
    for (const std::string& table : tables) {
      emptyStatements_.push_back(std::make_unique<Statement>(db_, "DELETE FROM " + quotedName(table), path_));
    }
  }
  const auto run = [this](Statement& statement) {
    if (const auto error = statement.run()) throw ArchiveError(path_ + ": " + *error);
  };
  run(*ingestStatements_.begin);
  try {
    for (const auto& statement : emptyStatements_) run(*statement);
    run(*ingestStatements_.commit);
  } catch (...) {
    ingestStatements_.rollback->runIgnoringFailure();
    throw;
  }
}

}  // namespace

std::unique_ptr<Archive> openSqliteArchive(const std::string& path) {
  return std::make_unique<SqliteArchive>(path, OpenMode::Write);
}

std::unique_ptr<Archive> openSqliteArchiveForReading(const std::string& path) {
  return std::make_unique<SqliteArchive>(path, OpenMode::Read);
}

std::unique_ptr<Archive> openMemorySqliteArchive() {
  return std::make_unique<SqliteArchive>(":memory:", OpenMode::Write, true);
}

void emptySqliteArchive(Archive& archive) {
  auto* sqlite = dynamic_cast<SqliteArchive*>(&archive);
  if (sqlite == nullptr) throw ArchiveError(archive.describe() + ": not an SQLite archive");
  sqlite->empty();
}

}  // namespace vornal::archive

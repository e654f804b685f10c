#include "archive/postgres_archive.h"

#include <libpq-fe.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <system_error>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <limits>
#include <span>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

#include "archive/reception_rule.h"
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

// Limits on a server's silence, in seconds, from the environment (a test
// sets them short); the default when unset or not a positive number.
double secondsFromEnvironment(const char* variable, double fallback) {
  const char* text = std::getenv(variable);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  return end != text && *end == '\0' && value > 0 && value < 1e6 ? value : fallback;
}

// A connection's options besides the URI's: the URI's own (later in the
// list) win. Keepalives and the user timeout let the kernel notice a host
// that vanished, within about a minute, while a query waits.
constexpr const char* kConnectionDefaults[][2] = {
    {"keepalives", "1"},      {"keepalives_idle", "30"},    {"keepalives_interval", "10"},
    {"keepalives_count", "3"}, {"tcp_user_timeout", "60000"},
};

class Connection {
 public:
  using Clock = std::chrono::steady_clock;

  Connection(const std::string& location, std::string name)
      : name_(std::move(name)),
        silence_(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
            secondsFromEnvironment("VORNAL_ARCHIVE_SILENCE_SECONDS", 30)))) {
    if (const auto fault = postgresLocationFault(location)) throw ArchiveError(name_ + " cannot be used: " + *fault);
    const std::string uri = postgresConnectionUri(location);
    std::vector<const char*> keywords;
    std::vector<const char*> values;
    for (const auto& option : kConnectionDefaults) {
      keywords.push_back(option[0]);
      values.push_back(option[1]);
    }
    keywords.push_back("dbname");
    values.push_back(uri.c_str());
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    conn_ = PQconnectStartParams(keywords.data(), values.data(), 1);
    if (conn_ == nullptr) throw ArchiveError(name_ + " could not be reached: out of memory");
    try {
      connect();
    } catch (...) {
      PQfinish(conn_);
      conn_ = nullptr;
      throw;
    }
    // Notices (e.g. "table does not exist, skipping") are not for the user.
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { PQfinish(conn_); }

  // From any thread: the wait in progress, and every later one, ends.
  void interrupt() {
    interrupted_.store(true);
    const std::uint64_t one = 1;
    if (wake_.fd >= 0) [[maybe_unused]] const ssize_t written = ::write(wake_.fd, &one, sizeof one);
  }

  PGconn* get() const { return conn_; }
  const std::string& name() const { return name_; }

  // Text parameters (binary where formats says 1), binary results. The last
  // result, as PQexecParams gives it; a COPY's at once.
  Result exec(const std::string& sql, const std::vector<std::optional<std::string>>& params = {},
              const std::vector<int>& formats = {}) {
    usable();
    std::vector<const char*> values;
    std::vector<int> lengths;
    for (const auto& param : params) {
      values.push_back(param ? param->data() : nullptr);
      lengths.push_back(param ? static_cast<int>(param->size()) : 0);
    }
    std::vector<int> paramFormats(params.size(), 0);
    for (std::size_t i = 0; i < formats.size() && i < paramFormats.size(); ++i) paramFormats[i] = formats[i];
    if (PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(params.size()), nullptr, values.data(),
                          lengths.data(), paramFormats.data(), 1) != 1) {
      failed(trimmed(PQerrorMessage(conn_)));
    }
    flush();
    return lastResult();
  }

  // The results of the command sent until the last, checked; the first
  // failure throws once the command is over.
  Result lastResult() {
    Result last;
    std::optional<Result> failure;
    for (;;) {
      waitWhileBusy();
      Result result(PQgetResult(conn_));
      if (!result) break;
      const ExecStatusType status = PQresultStatus(result.get());
      if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT) return result;
      if (!failure && !succeeded(result.get())) failure = std::move(result);
      else last = std::move(result);
    }
    if (failure) check(failure->get());
    check(last.get());
    return last;
  }

  void check(const PGresult* result) {
    if (result != nullptr && succeeded(result)) return;
    const std::string reason = trimmed(result != nullptr ? PQresultErrorMessage(result) : PQerrorMessage(conn_));
    const char* state = result != nullptr ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const std::string code = state != nullptr ? state : "";
    if (code == "40P01" || code == "40001") throw RetryableError(name_ + ": " + reason);
    throw ArchiveError(name_ + ": " + (reason.empty() ? trimmed(PQerrorMessage(conn_)) : reason));
  }

  // Queues COPY data, waiting (within the silence limit) while the server
  // does not take it.
  void putCopyData(std::string_view data) {
    usable();
    for (;;) {
      const int rc = PQputCopyData(conn_, data.data(), static_cast<int>(data.size()));
      if (rc == 1) return;
      if (rc < 0) failed(trimmed(PQerrorMessage(conn_)));
      waitFor(POLLOUT);
    }
  }
  void putCopyEnd() {
    usable();
    for (;;) {
      const int rc = PQputCopyEnd(conn_, nullptr);
      if (rc == 1) break;
      if (rc < 0) failed(trimmed(PQerrorMessage(conn_)));
      waitFor(POLLOUT);
    }
    flush();
  }

  // Silence allowed beyond the limit while the server works on statements
  // that send nothing until they end: an ingest's merge, which grows with
  // its rows, and its waits for other stations' ingests of the same frames.
  void setAllowance(Clock::duration allowance) { allowance_ = allowance; }

  // Ends a failed transaction; nothing to do on a connection given up.
  void rollbackQuietly() {
    if (broken_) return;
    try {
      exec("ROLLBACK");
    } catch (const ArchiveError&) {
    }
  }

 private:
  static bool succeeded(const PGresult* result) {
    const ExecStatusType status = PQresultStatus(result);
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_COPY_IN ||
           status == PGRES_SINGLE_TUPLE;
  }

  void connect() {
    // The URI's connect_timeout, if any, else ten seconds, for the whole
    // connection: reaching the host, TLS, authentication, the first answer.
    double limit = secondsFromEnvironment("VORNAL_ARCHIVE_CONNECT_SECONDS", 10);
    if (PQconninfoOption* options = PQconninfo(conn_)) {
      for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
        if (std::string_view(option->keyword) == "connect_timeout" && option->val != nullptr) {
          const int seconds = std::atoi(option->val);
          if (seconds > 0) limit = std::max(seconds, 2);
        }
      }
      PQconninfoFree(options);
    }
    const Clock::time_point deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limit));
    for (PostgresPollingStatusType status = PGRES_POLLING_WRITING;;) {
      if (status == PGRES_POLLING_OK) break;
      if (status == PGRES_POLLING_FAILED || PQstatus(conn_) == CONNECTION_BAD) {
        throw ArchiveError(name_ + " could not be reached: " + trimmed(PQerrorMessage(conn_)));
      }
      const short events = status == PGRES_POLLING_READING ? POLLIN : POLLOUT;
      if (!waitUntil(events, deadline)) {
        throw ArchiveError(name_ + " could not be reached: no connection within " + secondsText(limit) + " s");
      }
      status = PQconnectPoll(conn_);
    }
    if (PQsetnonblocking(conn_, 1) != 0) {
      throw ArchiveError(name_ + " could not be reached: " + trimmed(PQerrorMessage(conn_)));
    }
  }

  static std::string secondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", seconds);
    return text;
  }

  // False when the deadline passed first.
  bool waitUntil(short events, Clock::time_point deadline) {
    for (;;) {
      if (interrupted_.load()) cancelled();
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      std::array<pollfd, 2> fds{pollfd{PQsocket(conn_), events, 0}, pollfd{wake_.fd, POLLIN, 0}};
      const int ready = ::poll(fds.data(), wake_.fd >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(left, 60'000)));
      if (interrupted_.load()) cancelled();
      if (ready > 0) return true;
      if (ready < 0 && errno != EINTR) return true;  // PQconnectPoll or the read names the fault
    }
  }

  // Waits for the socket within the silence limit, reading whatever arrived;
  // the limit ends the connection.
  void waitFor(short events) {
    const Clock::duration limit = silence_ + allowance_;
    if (!waitUntil(static_cast<short>(events | POLLIN), Clock::now() + limit)) {
      giveUp("no answer for " + secondsText(std::chrono::duration<double>(limit).count()) + " s");
    }
    consume();
  }

  void consume() {
    // libpq takes whatever a server sends for one message, however long it
    // says it is: the bytes waiting are counted against kMaxAnswerBytes.
    int waiting = 0;
    if (::ioctl(PQsocket(conn_), FIONREAD, &waiting) == 0 && waiting > 0) {
      answerBytes_ += static_cast<std::uint64_t>(waiting);
      if (answerBytes_ > kMaxAnswerBytes) {
        giveUp("an answer of more than " + std::to_string(kMaxAnswerBytes >> 20) + " MiB");
      }
    }
    if (PQconsumeInput(conn_) != 1) failed(trimmed(PQerrorMessage(conn_)));
  }

  // Until a result is complete: the server may take as long as it likes so
  // long as it keeps sending, but not fall silent.
  void waitWhileBusy() {
    answerBytes_ = 0;
    consume();
    while (PQisBusy(conn_) != 0) waitFor(POLLIN);
  }

  void flush() {
    for (;;) {
      const int rc = PQflush(conn_);
      if (rc == 0) return;
      if (rc < 0) failed(trimmed(PQerrorMessage(conn_)));
      waitFor(POLLOUT);
    }
  }

  // The running query is cancelled and the connection given up. The cancel
  // request opens a connection of its own, which libpq makes without a time
  // limit: it is sent from a thread nobody waits for.
  [[noreturn]] void giveUp(const std::string& reason) {
    cancelQuery();
    throw ArchiveError(name_ + ": " + reason);
  }

  [[noreturn]] void cancelled() {
    cancelQuery();
    throw ArchiveCancelled(name_ + ": cancelled");
  }

  void cancelQuery() {
    if (broken_) return;
    broken_ = true;
    if (PGcancel* cancel = PQgetCancel(conn_)) {
      std::thread([cancel] {
        char error[256];
        PQcancel(cancel, error, sizeof error);
        PQfreeCancel(cancel);
      }).detach();
    }
  }

  [[noreturn]] void failed(const std::string& reason) {
    broken_ = PQstatus(conn_) == CONNECTION_BAD || broken_;
    throw ArchiveError(name_ + ": " + reason);
  }

  void usable() const {
    if (interrupted_.load()) throw ArchiveCancelled(name_ + ": cancelled");
    if (broken_) throw ArchiveError(name_ + ": the connection was given up after an earlier failure");
  }

  // Far beyond any one answer the archive asks for (a batch of 10,000 export
  // rows of the widest type is about 7 MiB); only a hostile server sends more.
  static constexpr std::uint64_t kMaxAnswerBytes = std::uint64_t{64} << 20;

  std::string name_;
  Clock::duration silence_;
  Clock::duration allowance_{};
  std::uint64_t answerBytes_ = 0;
  PGconn* conn_ = nullptr;
  bool broken_ = false;
  std::atomic<bool> interrupted_{false};
  // Written by interrupt(); closed also when the constructor fails.
  struct WakeFd {
    WakeFd() = default;
    WakeFd(const WakeFd&) = delete;
    WakeFd& operator=(const WakeFd&) = delete;
    ~WakeFd() {
      if (fd >= 0) ::close(fd);
    }
    int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  } wake_;
};

class PostgresIngest final : public IngestSession {
 public:
  PostgresIngest(Connection& connection, std::string station, std::chrono::milliseconds lockWait)
      : connection_(connection), station_(std::move(station)), lockWait_(lockWait) {}
  void setSource(const std::string& source) override { source_ = source; }
  void add(const FrameRow& row) override;
  IngestCounts commit() override;

 private:
  IngestCounts runTransaction();
  // The kept reductions of every bucket the staged receptions left or entered.
  void maintainTrends();

  Connection& connection_;
  std::string station_;
  std::chrono::milliseconds lockWait_;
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
  // The lock wait, and a second per 10,000 rows (a first ingest of 220,000
  // took 39 s in all on a loaded 2-core host).
  struct Allowance {
    Connection& connection;
    ~Allowance() { connection.setAllowance({}); }
  } allowance{c};
  c.setAllowance(std::chrono::duration_cast<Connection::Clock::duration>(lockWait_ +
                                                                          std::chrono::seconds(rows_ / 10'000)));
  c.exec("BEGIN");
  // The merge sorts and hashes the whole input; in memory rather than on disk.
  c.exec("SET LOCAL work_mem = '256MB'");
  c.exec("CREATE TEMP TABLE ingest_staging (seq BIGINT, beacon_type INTEGER, bytes BYTEA, length BIGINT, "
         "rx_time BYTEA, rx_instant BIGINT, source BYTEA, obc_time TEXT, vals DOUBLE PRECISION[]) ON COMMIT DROP");
  c.exec("COPY ingest_staging FROM STDIN (FORMAT binary)");
  const auto put = [&c](std::string_view data) {
    constexpr std::size_t kChunk = std::size_t{1} << 20;
    for (std::size_t at = 0; at < data.size(); at += kChunk) {
      const std::size_t size = std::min(kChunk, data.size() - at);
      c.putCopyData(data.substr(at, size));
    }
  };
  // Signature, flags, header extension length; the trailer is a field count of -1.
  constexpr char kHeader[] = "PGCOPY\n\377\r\n\0\0\0\0\0\0\0\0\0";
  constexpr char kTrailer[] = "\377\377";
  put({kHeader, sizeof kHeader - 1});
  put(copy_);
  put({kTrailer, sizeof kTrailer - 1});
  c.putCopyEnd();
  c.lastResult();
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
      {station_, nowUtcText()}, {1, 0});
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
  PostgresArchive(const std::string& uri, OpenMode mode) : connection_(uri, maskedLocation(uri)) {
    if (mode == OpenMode::Write) {
      ensureSchema();
      setLockWait(lockWait_);
    } else {
      // Every transaction of a reader, an ingest's included, only reads.
      connection_.exec("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY");
      checkSchema();
    }
  }
  std::string describe() const override { return connection_.name(); }
  std::unique_ptr<IngestSession> beginIngest(const std::string& station) override {
    return std::make_unique<PostgresIngest>(connection_, station, lockWait_);
  }
  void exportRecords(const ExportQuery& query, const RecordSink& sink) override;
  std::int64_t countRecords(const ExportQuery& query) override;
  ArchiveInfo info() override;
  std::optional<std::vector<std::string>> check() override;
  bool postgres() const override { return true; }
  bool keepsTrends() const override { return keepsTrends_; }
  void interrupt() override { connection_.interrupt(); }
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
    lockWait_ = wait;
    // For this session only; a wait of 0 would mean no limit to the server.
    connection_.exec("SELECT set_config('lock_timeout', $1, false)",
                     {std::to_string(std::max<std::chrono::milliseconds::rep>(wait.count(), 1))});
  }

 private:
  void ensureSchema();
  void writeLayout();
  void rebuildValues();
  void checkSchema();
  Connection connection_;
  bool keepsTrends_ = true;  // a reader of an earlier version: false
  // As SQLite's busy wait, unless set: the server's own has no limit.
  std::chrono::milliseconds lockWait_ = std::chrono::minutes(2);
};

void PostgresArchive::ensureSchema() {
  Connection& c = connection_;
  // A migration rewrites the receptions (for version 4), silently, and other
  // stations wait for it as silently: the silence allowed grows with the
  // table, as the server estimates its rows, and the lock wait.
  const Result rows = c.exec(
      "SELECT coalesce((SELECT reltuples FROM pg_class WHERE oid = to_regclass('receptions')), 0)::bigint");
  struct Allowance {
    Connection& connection;
    ~Allowance() { connection.setAllowance({}); }
  } allowance{c};
  c.setAllowance(std::chrono::duration_cast<Connection::Clock::duration>(
      lockWait_ + std::chrono::seconds(std::max<std::int64_t>(int64At(rows.get(), 0, 0), 0) / 10'000)));
  try {
    c.exec("BEGIN");
    // First use by several stations at once: one creates, the others wait and see it.
    c.exec("SELECT pg_advisory_xact_lock($1)", {std::to_string(kSchemaLockKey)});
    const Result exists = c.exec("SELECT (to_regclass('schema_version') IS NOT NULL)::int::bigint");
    if (int64At(exists.get(), 0, 0) == 0) {
      for (const std::string& sql : schemaStatements(Dialect::Postgres)) c.exec(sql);
      c.exec("INSERT INTO schema_version (version) VALUES ($1)", {std::to_string(kSchemaVersion)});
      writeLayout();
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
      const Result layout = c.exec("SELECT fingerprint FROM archive_layout");
      if (PQntuples(layout.get()) != 1 || bytesAt(layout.get(), 0, 0) != currentLayoutFingerprint()) {
        rebuildValues();
        for (const std::string& sql : trend_sql::rebuildStatements(Dialect::Postgres)) c.exec(sql);
        writeLayout();
      }
    }
    c.exec("COMMIT");
  } catch (...) {
    c.rollbackQuietly();
    throw;
  }
}

void PostgresArchive::writeLayout() {
  connection_.exec("DELETE FROM archive_layout");
  connection_.exec("INSERT INTO archive_layout (fingerprint) VALUES ($1)", {currentLayoutFingerprint()});
}

namespace {

// A text field of COPY's text format.
void appendCopyText(std::string& out, std::string_view text) {
  for (const char ch : text) {
    switch (ch) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += ch;
    }
  }
}

// A float8 of COPY's text format that reads back as the same double.
void appendCopyDouble(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
  } else if (std::isinf(value)) {
    out += value > 0 ? "Infinity" : "-Infinity";
  } else {
    char number[32];
    const auto [end, ec] = std::to_chars(std::begin(number), std::end(number), value);
    out.append(number, ec == std::errc{} ? end : number);
  }
}

}  // namespace

// The value tables of another layout are dropped, made again and filled by
// decoding the stored frames' bytes anew (see the SQLite archive), in the
// caller's transaction: a batch of frames read through a cursor, its values
// sent as one COPY.
void PostgresArchive::rebuildValues() {
  Connection& c = connection_;
  const Result tables = c.exec(
      "SELECT tablename::text FROM pg_tables WHERE schemaname = current_schema() AND tablename LIKE 'beacon\\_%'");
  for (int row = 0; row < PQntuples(tables.get()); ++row) {
    c.exec("DROP TABLE " + quotedName(bytesAt(tables.get(), row, 0)));
  }
  telemetry::RecordStore scratch(1);
  for (const BeaconType type : telemetry::kBeaconTypes) {
    c.exec(valueTableStatement(Dialect::Postgres, type));
    std::string copy = "COPY " + quotedName(valueTable(type)) + " (frame_id, obc_time";
    for (const std::string& column : valueColumns(type)) copy += ", " + quotedName(column);
    copy += ") FROM STDIN";
    c.exec("DECLARE stored_frames NO SCROLL CURSOR FOR SELECT id, bytes, length FROM frames WHERE beacon_type = $1 "
           "ORDER BY id",
           {std::to_string(type.number)});
    for (;;) {
      const Result batch = c.exec("FETCH 10000 FROM stored_frames");
      const PGresult* r = batch.get();
      const int rows = PQntuples(r);
      if (rows == 0) break;
      std::string text;
      for (int row = 0; row < rows; ++row) {
        const std::string_view bytes = bytesAt(r, row, 1);
        const std::optional<telemetry::RecordView> record = decodeStoredFrame(
            type, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, int64At(r, row, 2), scratch);
        if (!record) continue;
        text += std::to_string(int64At(r, row, 0));
        text += '\t';
        appendCopyText(text, record->obcTime());
        for (const double value : record->values()) {
          text += '\t';
          appendCopyDouble(text, value);
        }
        text += '\n';
      }
      c.exec(copy);
      if (PQputCopyData(c.get(), text.data(), static_cast<int>(text.size())) != 1 || PQputCopyEnd(c.get(), nullptr) != 1) {
        throw ArchiveError(c.name() + ": " + trimmed(PQerrorMessage(c.get())));
      }
      for (Result result(PQgetResult(c.get())); result; result.reset(PQgetResult(c.get()))) c.check(result.get());
    }
    c.exec("CLOSE stored_frames");
  }
}

// A reader neither creates nor migrates: the database must hold an archive
// this program can read (every version up to its own reads alike).
void PostgresArchive::checkSchema() {
  Connection& c = connection_;
  const Result exists = c.exec("SELECT (to_regclass('schema_version') IS NOT NULL)::int::bigint");
  if (int64At(exists.get(), 0, 0) == 0) throw ArchiveError(c.name() + ": the database holds no archive");
  const Result version = c.exec("SELECT coalesce(max(version), 0)::bigint FROM schema_version");
  const std::int64_t stored = int64At(version.get(), 0, 0);
  if (stored > kSchemaVersion) throw ArchiveError(c.name() + ": " + newerSchemaMessage(stored));
  if (stored < 1) throw ArchiveError(c.name() + ": the database holds no archive");
  keepsTrends_ = stored >= kFirstTrendVersion;
  // Older archives kept no fingerprint; their tables are those of this layout.
  if (stored >= kFirstLayoutVersion) {
    const Result layout = c.exec("SELECT fingerprint FROM archive_layout");
    if (PQntuples(layout.get()) != 1 || bytesAt(layout.get(), 0, 0) != currentLayoutFingerprint()) {
      throw ArchiveError(c.name() + ": " + otherLayoutMessage());
    }
  }
}

// PostgreSQL checks its pages itself (data checksums, when the cluster has
// them) and offers more only through an extension: the archive leaves it to
// the server.
std::optional<std::vector<std::string>> PostgresArchive::check() { return std::nullopt; }

namespace {

// The window and station of a query as bound parameters after the type's.
// The station goes as bytes (format 1): a name need not be UTF-8.
void appendWindowFilter(const ExportQuery& query, std::string& sql, std::vector<std::optional<std::string>>& params,
                        std::vector<int>& formats) {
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
    formats.resize(params.size(), 0);
    formats.back() = 1;
    sql += " AND r.station = $" + std::to_string(params.size());
  }
}

}  // namespace

std::int64_t PostgresArchive::countRecords(const ExportQuery& query) {
  if (!telemetry::beaconSlot(query.type)) return 0;
  std::string sql = "SELECT count(*)::bigint FROM receptions r WHERE r.beacon_type = $1";
  std::vector<std::optional<std::string>> params = {std::to_string(query.type.number)};
  std::vector<int> formats;
  appendWindowFilter(query, sql, params, formats);
  const Result count = connection_.exec(sql, params, formats);
  return int64At(count.get(), 0, 0);
}

void PostgresArchive::exportRecords(const ExportQuery& query, const RecordSink& sink) {
  if (!telemetry::beaconSlot(query.type)) return;
  const std::size_t fields = valueColumns(query.type).size();
  const std::string sql = receptionQuery(Dialect::Postgres, query);
  std::vector<std::optional<std::string>> params = {std::to_string(query.type.number)};
  // In receptionQuery's order; the station goes as bytes, as it is stored.
  std::vector<int> formats;
  if (query.from) params.emplace_back(std::to_string(*query.from));
  if (query.toExclusive) params.emplace_back(std::to_string(*query.toExclusive));
  if (query.station) {
    params.emplace_back(*query.station);
    formats.resize(params.size(), 0);
    formats.back() = 1;
  }

  // Through a cursor, a batch at a time: an export of a whole mission need not
  // fit in memory, and a batch costs one round trip rather than one per row.
  Connection& c = connection_;
  FirstReceptions first(query.eachReception);
  ArchivedRecord out;
  out.record.values.assign(static_cast<std::size_t>(telemetry::fieldRange(query.type).size()), 0.0);
  try {
    c.exec("BEGIN READ ONLY");
    c.exec("SET LOCAL work_mem = '64MB'");
    c.exec("DECLARE archive_export NO SCROLL CURSOR FOR " + sql, params, formats);
    for (;;) {
      const Result batch = c.exec("FETCH 10000 FROM archive_export");
      const PGresult* r = batch.get();
      const int rows = PQntuples(r);
      if (rows == 0) break;
      for (int row = 0; row < rows; ++row) {
        if (!first.keep(int64At(r, row, 0))) continue;
        out.station.assign(bytesAt(r, row, 1));
        out.record.rxTimestamp.assign(bytesAt(r, row, 2));
        out.rxInstant = optionalInt64At(r, row, 3);
        out.record.obcTime.assign(bytesAt(r, row, 4));
        for (std::size_t i = 0; i < fields; ++i) {
          const int column = static_cast<int>(i) + 5;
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

std::unique_ptr<Archive> openPostgresArchive(const std::string& uri, OpenMode mode) {
  return std::make_unique<PostgresArchive>(uri, mode);
}

}  // namespace vornal::archive

#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "archive/sql_rows.h"
#include "telemetry/beacon_definitions.h"
#include "telemetry/record_store.h"
#include "telemetry/utc_time.h"

// The mission archive: every decoded data frame of every ingest, kept once, with
// each station's reception of it. Front ends reach the stored frames only through
// Archive; the back end (SQLite file or PostgreSQL server) is chosen by location.
namespace vornal::archive {

// Any failure of the archive (cannot be reached, corrupt, read-only, newer
// schema, ...). The text names the archive (password masked) and the reason.
class ArchiveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The archive's work was stopped by Archive::interrupt().
class ArchiveCancelled : public ArchiveError {
 public:
  using ArchiveError::ArchiveError;
};

// One data frame as the archive takes it.
struct FrameRow {
  telemetry::BeaconType type;
  std::span<const std::uint8_t> bytes;  // 0 to the type's last byte, as decoded
  std::int64_t length;                  // the frame's true length
  std::string_view rxTimestamp;         // as carried, one byte per character
  std::optional<std::int64_t> rxInstant;  // rxTimestamp as seconds since 1970 UTC
  std::string_view obcTime;
  std::span<const double> values;  // the type's values in field order
};

// Per beacon type in kBeaconTypes order.
struct IngestCounts {
  std::array<std::int64_t, telemetry::kBeaconTypeCount> added{};
  std::array<std::int64_t, telemetry::kBeaconTypeCount> present{};
  std::int64_t receptionsAdded = 0;
};

// One ingest, one transaction: nothing is visible to others, and nothing stays,
// unless commit() returns. Destroying an uncommitted session rolls it back.
class IngestSession {
 public:
  virtual ~IngestSession() = default;
  // Source (file or server) of the frames added from now on.
  virtual void setSource(const std::string& source) = 0;
  virtual void add(const FrameRow& row) = 0;
  // Adds the row as add() would if the session can tell without its values
  // (obcTime and values are not read) that the archive holds its frame, and
  // says so; false, with nothing done, when the row needs add() and its values.
  virtual bool addKnown(const FrameRow& /*row*/) { return false; }
  virtual IngestCounts commit() = 0;
};

struct ExportQuery {
  telemetry::BeaconType type{0};
  std::optional<std::int64_t> from;       // inclusive, seconds since 1970 UTC
  std::optional<std::int64_t> toExclusive;
  std::optional<std::string> station;
  // Every reception of each beacon rather than its earliest (see
  // reception_rule.h): a beacon heard by three stations is three rows.
  bool eachReception = false;
};

// One reception of a stored frame, with the frame's decoded values.
struct ArchivedRecord {
  std::string station;
  std::optional<std::int64_t> rxInstant;
  struct Values {
    std::string rxTimestamp;
    std::string obcTime;
    std::vector<double> values;  // the type's values in field order
  } record;
};

struct StationInfo {
  std::string station;
  std::int64_t receptions = 0;
  std::optional<std::int64_t> first;  // reception instants; none when no time parsed
  std::optional<std::int64_t> last;
};

struct TypeInfo {
  telemetry::BeaconType type{0};
  std::int64_t frames = 0;
  std::vector<StationInfo> stations;
};

struct ArchiveInfo {
  std::vector<TypeInfo> types;  // types with frames, in kBeaconTypes order
  std::int64_t sizeBytes = 0;
};

class Archive {
 public:
  virtual ~Archive() = default;
  // "/path/archive.sqlite" or the URI with its password masked.
  virtual std::string describe() const = 0;
  virtual std::unique_ptr<IngestSession> beginIngest(const std::string& station) = 0;
  // Calls sink for each beacon of the type in the span, at its earliest
  // reception over the selected stations (every reception when the query asks
  // for each), in order of reception instant (receptions whose time did not
  // parse first, when the span is open on both sides), ties in order of
  // ingestion. The rule is reception_rule.h's.
  using RecordSink = std::function<void(const ArchivedRecord&)>;
  virtual void exportRecords(const ExportQuery& query, const RecordSink& sink) = 0;
  // The receptions of the type in the window now: as many rows as
  // exportRecords gives for each reception, at least as many as it gives for
  // each beacon. Counted from an index alone, to size what takes the rows.
  virtual std::int64_t countRecords(const ExportQuery& query) = 0;
  virtual ArchiveInfo info() = 0;
  // How long a write waits for another writer's lock before it fails with
  // ArchiveError (two minutes unless set): a command can wait, a live
  // reception that retries every second should not stall its window.
  virtual void setLockWait(std::chrono::milliseconds wait) = 0;
  // Stops the archive's work from any other thread: the statement running
  // now (a wait for a lock or for a silent server included) and every one
  // after it end with ArchiveCancelled, an ingest's transaction rolled back.
  // A front end leaves a slow archive behind at once and connects again.
  virtual void interrupt() = 0;
  // The back end's own check of the stored pages, read-only: every problem it
  // names (none: sound), or nothing when the back end leaves that to its server.
  virtual std::optional<std::vector<std::string>> check() { return std::nullopt; }
  // For readers built on the archive's tables (trends): whether its SQL is
  // PostgreSQL's rather than SQLite's, and a read-only query run on it.
  virtual bool postgres() const { return false; }
  // Whether the archive keeps the trend reductions in the form this program
  // reads: one of an earlier version, opened to read and so not migrated,
  // may not.
  virtual bool keepsTrends() const { return true; }
  virtual void readRows(const std::string& /*sql*/, const std::vector<SqlParam>& /*params*/,
                        const SqlRowSink& /*sink*/) {
    throw ArchiveError(describe() + ": trends cannot be read from this archive");
  }
};

// Whether the location names a server: a postgresql:// or postgres:// URI, the
// scheme in any case. Anything else is the path of an SQLite file.
bool isPostgresLocation(std::string_view location);
// The URI as libpq is given it: its scheme in lower case, the only case libpq
// knows.
std::string postgresConnectionUri(std::string_view location);

enum class OpenMode { Write, Read };

// Opens the archive at location for writing, creating it on first use (and
// migrating an older one): for ingests and receptions.
std::unique_ptr<Archive> openArchive(const std::string& location);
// Opens an archive that exists already, for looking only: nothing is created,
// migrated or changed, and a file or database that is not an archive is named
// as such. An SQLite archive on read-only media or of another user is read
// read-only. Ingests on what it returns fail.
std::unique_ptr<Archive> openExistingArchive(const std::string& location);

// $XDG_DATA_HOME/vornal/archive.sqlite, or ~/.local/share/vornal/archive.sqlite;
// its folder made when `create` (a writer's).
std::string defaultArchivePath(bool create = true);

// A URI made again from the options libpq reads in it, as the connection
// will: any password shown as "***" (an SSL key's password left out); other
// locations unchanged. What the program shows of a location.
std::string maskedLocation(std::string_view location);
// The location to keep for later: the URI made again without any password,
// which the server's client then takes from ~/.pgpass or PGPASSWORD. Empty
// for a URI that cannot be used (see maskedLocation's text for why).
std::string locationWithoutPassword(std::string_view location);

// A name as stored (a station, a file), for showing: valid UTF-8 as it is,
// any other byte as \xHH.
std::string shownName(std::string_view name);

// "YYYY-MM-DD HH:MM:SS" (UTC) as seconds since 1970, by the calendar every
// part of the program reads times with; nothing for any other text.
using telemetry::parseUtcTime;
// The inverse, for display.
std::string utcTimeText(std::int64_t seconds);

}  // namespace vornal::archive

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
  // Calls sink for every reception of the type in the window, in order of
  // reception instant (receptions whose time did not parse first, when the window
  // is open on both sides), ties in order of ingestion.
  using RecordSink = std::function<void(const ArchivedRecord&)>;
  virtual void exportRecords(const ExportQuery& query, const RecordSink& sink) = 0;
  // How many receptions exportRecords would give for the query now.
  virtual std::int64_t countRecords(const ExportQuery& query) = 0;
  virtual ArchiveInfo info() = 0;
  // How long a write waits for another writer's lock before it fails with
  // ArchiveError (two minutes unless set): a command can wait, a live
  // reception that retries every second should not stall its window.
  virtual void setLockWait(std::chrono::milliseconds wait) = 0;
  // For readers built on the archive's tables (trends): whether its SQL is
  // PostgreSQL's rather than SQLite's, and a read-only query run on it.
  virtual bool postgres() const { return false; }
  virtual void readRows(const std::string& /*sql*/, const std::vector<SqlParam>& /*params*/,
                        const SqlRowSink& /*sink*/) {
    throw ArchiveError(describe() + ": trends cannot be read from this archive");
  }
};

// Opens (creating on first use) the archive at location: a postgresql:// or
// postgres:// URI, otherwise the path of an SQLite file.
std::unique_ptr<Archive> openArchive(const std::string& location);
// The same for looking at an archive: an SQLite file must exist already, so
// that a mistyped name leaves no empty archive behind.
std::unique_ptr<Archive> openExistingArchive(const std::string& location);

// $XDG_DATA_HOME/vornal/archive.sqlite, or ~/.local/share/vornal/archive.sqlite.
std::string defaultArchivePath();

// The URI with any password replaced by "***"; other locations unchanged.
std::string maskedLocation(std::string_view location);
// The location to keep for later: the URI without any password, which the
// server's client then takes from ~/.pgpass or PGPASSWORD.
std::string locationWithoutPassword(std::string_view location);

// "YYYY-MM-DD HH:MM:SS" (UTC) as seconds since 1970; nothing for any other text.
std::optional<std::int64_t> parseUtcTime(std::string_view text);
// The inverse, for display.
std::string utcTimeText(std::int64_t seconds);

}  // namespace vornal::archive

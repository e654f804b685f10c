#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "telemetry/beacon_definitions.h"
#include "telemetry/record_store.h"

// The archive's tables, the same for every back end but for column types and
// for how a frame is found again: SQLite keys frames on a digest of their bytes,
// PostgreSQL on the bytes themselves (see schemaStatements).
namespace vornal::archive {

// Bumped with every change of the tables; an archive of a higher version is
// refused, one of a lower version is migrated.
inline constexpr int kSchemaVersion = 7;

// A frame's key in an SQLite archive with its beacon type: a 64-bit hash of the
// bytes, as a signed integer. Stored in the file, so it never changes. Two frames
// with one digest are told apart by their bytes.
std::int64_t frameDigest(std::span<const std::uint8_t> bytes);

// The SQL function (of one blob) an SQLite connection must offer as frameDigest
// before it migrates an archive of version 2 or lower.
inline constexpr std::string_view kFrameDigestFunction = "frame_digest";

enum class Dialect { Sqlite, Postgres };

// Column names for captions in order (telemetry::fieldName of each), unique
// among themselves and the columns every value table has (frame_id, obc_time):
// a repeated name gets "_2", "_3", ...
std::vector<std::string> uniqueColumnNames(const std::vector<std::string_view>& captions);

// The value columns of a type's table, one per field of its range in field
// order: telemetry::fieldNames, the field names of the layout description too.
// Worked out once per type and process; none for a type without a definition.
const std::vector<std::string>& valueColumns(telemetry::BeaconType type);

// "beacon_obc", "beacon_adcs_sensor", ...: "beacon" and the CSV suffix's name.
std::string valueTable(telemetry::BeaconType type);

// "name" with any '"' doubled.
std::string quotedName(std::string_view identifier);

// Every statement that creates the tables of kSchemaVersion (none of them writes
// the version itself).
std::vector<std::string> schemaStatements(Dialect dialect);

// The statements that take an archive of version `from` (below kSchemaVersion)
// to version from + 1; the caller records the new version in the same transaction.
std::vector<std::string> migrationStatements(Dialect dialect, int from);

// The layout the value tables are made from, as a text of 16 hex digits: a
// digest of every type's number, name and table, and of every field's caption,
// column name, reader and divisor, in order. An archive keeps the fingerprint
// of the layout it was written with (table archive_layout); opened under
// another, its value tables are made again and filled by decoding the stored
// frames' bytes anew.
std::string layoutFingerprint(std::span<const telemetry::BeaconDefinition> beacons);
// The fingerprint of the program's own layout.
const std::string& currentLayoutFingerprint();

// The statement that creates a type's value table.
std::string valueTableStatement(Dialect dialect, telemetry::BeaconType type);

// The record a stored frame decodes to under the current layout, as an ingest
// would have decoded it: its bytes (0 to the type's last byte) and true length.
// Written into `scratch`, which is emptied first; nothing for an unknown type.
std::optional<telemetry::RecordView> decodeStoredFrame(telemetry::BeaconType type,
                                                       std::span<const std::uint8_t> bytes, std::int64_t length,
                                                       telemetry::RecordStore& scratch);

// The first schema version whose archives keep their layout's fingerprint.
inline constexpr int kFirstLayoutVersion = 4;

// The first schema version whose SQLite archives keep each trend bucket's
// reductions in one column. The migration to it makes the bucket tables
// and trend_counted anew; the SQLite archive then fills the buckets.
inline constexpr int kSqliteTrendStatsVersion = 7;

// The first schema version whose archives keep the trend reductions at all.
inline constexpr int kFirstTrendVersion = 6;

// Why a trend is not read from an archive of a version before its form of
// the reductions: a reader migrates nothing.
std::string olderTrendsMessage();

// Why a reader, which changes nothing, does not read an archive written under
// another layout: its value tables name other fields.
std::string otherLayoutMessage();

// "archive schema version N is newer than this program supports (M)".
std::string newerSchemaMessage(long long version);

}  // namespace vornal::archive

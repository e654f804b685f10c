#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "archive/schema.h"
#include "telemetry/beacon_definitions.h"

// The tables that keep a trend's reductions ahead of time, and the SQL that
// keeps them right, shared by both back ends.
//
// trend_counted holds each beacon (frame) once, at its counted reception: the
// earliest parsed reception instant over all stations. trend_<type> holds per
// bucket (level 0: minute, 1: hour, 2: day; bucket: its first instant) the
// number of beacons and, per field i (1-based), min_i, max_i, n_i (values that
// are numbers) and sum_i, over the beacons counted in the bucket. SQLite keeps
// them in one column, stats: per field (0-based) min, max, n and sum as
// little-endian IEEE doubles, NaN where a field has no value in the bucket
// (n is exact as a double). Preparing and writing a row of hundreds of columns
// cost a short SQLite ingest more than its frames; one blob costs little.
//
// A PostgreSQL ingest finds the beacons whose counted reception it adds or
// moves earlier (trend_moves), updates trend_counted, and recomputes every
// bucket such a beacon left or entered (trend_touched): minutes from the
// values, hours from the minutes, days from the hours. A recomputation is
// exact whatever moved, and costs one GROUP BY per level and type. (SQLite
// keeps the same tables from C++: sqlite_archive.cpp.)
namespace vornal::archive::trend_sql {

// Appends the parts to out: the SQL of a type's hundreds of columns is
// written in loops, a temporary string per + would be made each time.
inline void append(std::string& out, std::initializer_list<std::string_view> parts) {
  for (const std::string_view part : parts) out += part;
}

// "trend_obc", "trend_adcs_sensor", ...
std::string bucketTable(telemetry::BeaconType type);

// x rounded down to a multiple of seconds (also for instants before 1970).
std::string floorTo(const std::string& x, std::int64_t seconds);

// The tables of a new archive.
std::vector<std::string> schemaStatements(Dialect dialect);

// Statements that fill the tables from the receptions and values of an
// archive that has none yet (its migration). On SQLite they fill
// trend_counted; the archive then reduces the buckets itself.
std::vector<std::string> buildStatements(Dialect dialect);

// The tables dropped, made again for the current layout and filled anew (on
// SQLite trend_counted only, as buildStatements): the reductions name the
// value columns, so they follow the values when those are decoded again under
// another layout.
std::vector<std::string> rebuildStatements(Dialect dialect);

// PostgreSQL's upkeep, in this order within the ingest's transaction:
// the temporary tables (dropped at the commit);
std::vector<std::string> upkeepTables();
// the beacons of the staged rows whose counted reception this ingest adds or
// moves earlier, into trend_moves;
std::string movesStatement();
// trend_counted updated from trend_moves, and the minutes they touch into
// trend_touched;
std::vector<std::string> applyMovesStatements();
// the types touched;
std::string touchedTypesStatement();
// per such type ($1 is its number), its touched buckets of every level made anew.
std::vector<std::string> recomputeStatements(telemetry::BeaconType type);

// The lock a PostgreSQL ingest takes before it reads trend_counted: ingests
// that reach their trend work at once then see each other's receptions.
inline constexpr long long kTrendLockKey = 0x564F524E414C32;  // "VORNAL2"

// One kept reduction of a field.
enum class Stat { Min = 0, Max = 1, Count = 2, Sum = 3 };
inline constexpr int kStatsPerField = 4;

// SQLite's trend_stat(stats, k): double k of a stats blob, NULL for a NaN or
// past its end. Registered on every connection of an SQLite archive.
inline constexpr const char* kStatFunction = "trend_stat";

// The expression of a kept reduction of field (0-based) in bucket row `alias`.
std::string bucketStat(Dialect dialect, const std::string& alias, int field, Stat stat);

// The value of field i (0-based) of row alias v as a trend reads it: a NaN is
// left out (SQLite stores it as NULL already).
std::string fieldValue(Dialect dialect, const std::string& column);

}  // namespace vornal::archive::trend_sql

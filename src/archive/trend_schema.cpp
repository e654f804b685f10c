/*
 * Builds the SQL text that creates, fills and keeps up the trend bucket tables for SQLite and
 * PostgreSQL. Column lists and reductions are generated per beacon type from its value columns, so
 * every INSERT names its columns in the order its SELECT yields them: records, then min, max, n
 * and sum per field. Level 0 rows come from the values, levels 1 and 2 from the level below, so
 * each statement list must run in the order returned.
 */
#include "archive/trend_schema.h"

#include <string_view>

namespace vornal::archive::trend_sql {

namespace {

using telemetry::BeaconType;

constexpr std::int64_t kMinute = 60;
constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 86400;

std::size_t fieldCount(BeaconType type) { return valueColumns(type).size(); }

// The column list every bucket INSERT names; valueReductions and bucketReductions fill it by
// position, so the three must keep one order. Two fields give level, bucket, records, min_1,
// max_1, n_1, sum_1, min_2, max_2, n_2, sum_2.
std::string statColumns(BeaconType type) {
  std::string sql = "level, bucket, records";
  for (std::size_t i = 1; i <= fieldCount(type); ++i) {
    const std::string n = std::to_string(i);
    append(sql, {", min_", n, ", max_", n, ", n_", n, ", sum_", n});
  }
  return sql;
}

// The reductions of the values of v (a value table) per group.
std::string valueReductions(Dialect dialect, BeaconType type) {
  // count(*) counts beacons, count(value) only those whose field is a number, since fieldValue
  // turns a PostgreSQL NaN into NULL and the aggregates skip NULL.
  std::string sql = "count(*)";
  for (const std::string& column : valueColumns(type)) {
    const std::string value = fieldValue(dialect, "v." + quotedName(column));
    append(sql, {", min(", value, "), max(", value, "), count(", value, "), sum(", value, ")"});
  }
  return sql;
}

// The reductions of finer buckets m per group.
std::string bucketReductions(BeaconType type) {
  // Reduces finer rows to a coarser one: counts and sums add up, with the minimum of minima and
  // maximum of maxima; a field with no values in any finer row stays NULL in min, max and sum.
  std::string sql = "sum(m.records)";
  for (std::size_t i = 1; i <= fieldCount(type); ++i) {
    const std::string n = std::to_string(i);
    append(sql, {", min(m.min_", n, "), max(m.max_", n, "), sum(m.n_", n, "), sum(m.sum_", n, ")"});
  }
  return sql;
}

std::string insertInto(BeaconType type) {
  return "INSERT INTO " + quotedName(bucketTable(type)) + " (" + statColumns(type) + ") ";
}

}  // namespace

// Replaces the first six characters of the value table's name, the length of "beacon", by "trend".
std::string bucketTable(BeaconType type) {
  // "beacon_obc" -> "trend_obc"
  return "trend" + valueTable(type).substr(std::string_view("beacon").size());
}

std::string floorTo(const std::string& x, std::int64_t seconds) {
  const std::string s = std::to_string(seconds);
  // The doubled remainder stays in [0, seconds) even when SQL's % keeps the sign of x: -30 with 60
  // gives -30 % 60 = -30, then (-30 + 60) % 60 = 30, so -60; 90 gives 30, so 60.
  return "(" + x + " - ((" + x + " % " + s + ") + " + s + ") % " + s + ")";
}

std::string bucketStat(Dialect dialect, const std::string& alias, int field, Stat stat) {
  if (dialect == Dialect::Sqlite) {
    // The blob holds kStatsPerField doubles per field, so field 2's Max is double 4 * 2 + 1 = 9.
    return std::string(kStatFunction) + "(" + alias + ".stats, " +
           std::to_string(kStatsPerField * field + static_cast<int>(stat)) + ")";
  }
  static constexpr const char* kPrefixes[] = {"min_", "max_", "n_", "sum_"};
  // Indexed by the Stat value, so the prefixes keep the enum's order; column names count fields
  // from 1, so field 2's Max is alias.max_3.
  return alias + "." + kPrefixes[static_cast<int>(stat)] + std::to_string(field + 1);
}

std::string fieldValue(Dialect dialect, const std::string& column) {
  if (dialect == Dialect::Postgres) return "NULLIF(" + column + ", 'NaN'::float8)";
  return column;
}

std::vector<std::string> schemaStatements(Dialect dialect) {
  const bool pg = dialect == Dialect::Postgres;
  const std::string bigint = pg ? "BIGINT" : "INTEGER";
  const std::string real = pg ? "DOUBLE PRECISION" : "REAL";
  std::vector<std::string> statements = {
      "CREATE TABLE trend_counted (frame_id " + bigint + " PRIMARY KEY, beacon_type INTEGER NOT NULL, instant " +
          bigint + " NOT NULL)",
      // A span of one type in time order, and the frame to join the values by,
      // from the index alone.
      "CREATE INDEX trend_counted_by_time ON trend_counted (beacon_type, instant, frame_id)",
  };
  for (const BeaconType type : telemetry::kBeaconTypes) {
    std::string sql = "CREATE TABLE ";
    append(sql, {quotedName(bucketTable(type)), " (level INTEGER NOT NULL, bucket ", bigint, " NOT NULL, records ",
                 bigint, " NOT NULL"});
    if (!pg) {
      statements.push_back(sql + ", stats BLOB NOT NULL, PRIMARY KEY (level, bucket))");
      continue;
    }
    for (std::size_t i = 1; i <= fieldCount(type); ++i) {
      const std::string n = std::to_string(i);
      append(sql, {", min_", n, " ", real, ", max_", n, " ", real, ", n_", n, " ", bigint, " NOT NULL, sum_", n, " ",
                   real});
    }
    statements.push_back(sql + ", PRIMARY KEY (level, bucket))");
  }
  return statements;
}

std::vector<std::string> rebuildStatements(Dialect dialect) {
  std::vector<std::string> statements = {"DROP TABLE IF EXISTS trend_counted"};
  for (const telemetry::BeaconType type : telemetry::kBeaconTypes) {
    statements.push_back("DROP TABLE IF EXISTS " + quotedName(bucketTable(type)));
  }
  // Dropped first, made again, then filled, since the build statements insert into the new tables.
  for (std::string& sql : trend_sql::schemaStatements(dialect)) statements.push_back(std::move(sql));
  for (std::string& sql : buildStatements(dialect)) statements.push_back(std::move(sql));
  return statements;
}

std::vector<std::string> buildStatements(Dialect dialect) {
  std::vector<std::string> statements = {
      // The counted reception of each beacon: its earliest parsed reception
      // instant over all stations.
      "INSERT INTO trend_counted (frame_id, beacon_type, instant) SELECT frame_id, min(beacon_type), "
      "min(rx_instant) FROM receptions WHERE rx_instant IS NOT NULL GROUP BY frame_id",
  };
  if (dialect == Dialect::Sqlite) return statements;
  for (const BeaconType type : telemetry::kBeaconTypes) {
    const std::string table = quotedName(bucketTable(type));
    // The three levels of a type in order: minutes from the counted beacons joined to their
    // values, then hours from the level 0 rows and days from the level 1 rows, each of which must
    // exist before the next statement reads it.
    statements.push_back(insertInto(type) + "SELECT 0, " + floorTo("c.instant", kMinute) + ", " +
                         valueReductions(dialect, type) + " FROM trend_counted c JOIN " +
                         quotedName(valueTable(type)) + " v ON v.frame_id = c.frame_id WHERE c.beacon_type = " +
                         std::to_string(type.number) + " GROUP BY " + floorTo("c.instant", kMinute));
    statements.push_back(insertInto(type) + "SELECT 1, " + floorTo("m.bucket", kHour) + ", " +
                         bucketReductions(type) + " FROM " + table + " m WHERE m.level = 0 GROUP BY " +
                         floorTo("m.bucket", kHour));
    statements.push_back(insertInto(type) + "SELECT 2, " + floorTo("m.bucket", kDay) + ", " + bucketReductions(type) +
                         " FROM " + table + " m WHERE m.level = 1 GROUP BY " + floorTo("m.bucket", kDay));
  }
  return statements;
}

std::vector<std::string> upkeepTables() {
  // trend_touched's primary key holds each (type, minute) once; both tables vanish at the commit,
  // so the whole upkeep must run within one transaction.
  return {"CREATE TEMP TABLE trend_moves (frame_id BIGINT PRIMARY KEY, beacon_type INTEGER, instant BIGINT, "
          "old BIGINT) ON COMMIT DROP",
          "CREATE TEMP TABLE trend_touched (beacon_type INTEGER, minute BIGINT, PRIMARY KEY (beacon_type, minute)) "
          "ON COMMIT DROP"};
}

std::string movesStatement() {
  // A beacon moves when this ingest brings its first parsed reception or one
  // earlier than its counted one.
  return "INSERT INTO trend_moves (frame_id, beacon_type, instant, old) "
         "SELECT f.id, min(f.beacon_type), min(s.rx_instant), min(c.instant) FROM ingest_staging s "
         "JOIN frames f ON f.beacon_type = s.beacon_type AND f.bytes = s.bytes "
         "LEFT JOIN trend_counted c ON c.frame_id = f.id WHERE s.rx_instant IS NOT NULL GROUP BY f.id "
         "HAVING min(c.instant) IS NULL OR min(s.rx_instant) < min(c.instant)";
}

std::vector<std::string> applyMovesStatements() {
  return {
      "INSERT INTO trend_counted (frame_id, beacon_type, instant) SELECT frame_id, beacon_type, instant FROM "
      "trend_moves ON CONFLICT (frame_id) DO UPDATE SET instant = excluded.instant",
      "INSERT INTO trend_touched (beacon_type, minute) SELECT beacon_type, " + floorTo("instant", kMinute) +
          " FROM trend_moves UNION SELECT beacon_type, " + floorTo("old", kMinute) +
          " FROM trend_moves WHERE old IS NOT NULL",
  };
}

std::string touchedTypesStatement() { return "SELECT DISTINCT CAST(beacon_type AS BIGINT) FROM trend_touched"; }

std::vector<std::string> recomputeStatements(BeaconType type) {
  const Dialect dialect = Dialect::Postgres;
  const std::string table = quotedName(bucketTable(type));
  const auto touchedBuckets = [&](std::int64_t seconds) {
    return "SELECT DISTINCT " + floorTo("minute", seconds) + " AS bucket FROM trend_touched WHERE beacon_type = $1";
  };
  std::vector<std::string> statements = {
      "DELETE FROM " + table + " WHERE level = 0 AND bucket IN (SELECT minute FROM trend_touched WHERE beacon_type = $1)",
      insertInto(type) + "SELECT 0, t.minute, " + valueReductions(dialect, type) +
          " FROM trend_touched t JOIN trend_counted c ON c.beacon_type = t.beacon_type AND c.instant >= t.minute AND "
          "c.instant < t.minute + 60 JOIN " + quotedName(valueTable(type)) +
          " v ON v.frame_id = c.frame_id WHERE t.beacon_type = $1 GROUP BY t.minute",
  };
  // Hours from the minutes, days from the hours.
  const std::int64_t seconds[] = {kHour, kDay};
  // Level 1 runs after level 0 is remade and level 2 after level 1, since each level is reduced
  // from the rows just rebuilt below it; the delete precedes the insert so the primary key holds.
  for (int level = 1; level <= 2; ++level) {
    const std::int64_t length = seconds[level - 1];
    const std::string l = std::to_string(level);
    std::string erase = "DELETE FROM ";
    append(erase, {table, " WHERE level = ", l, " AND bucket IN (", touchedBuckets(length), ")"});
    statements.push_back(std::move(erase));
    std::string insert = insertInto(type);
    append(insert, {"SELECT ", l, ", t.bucket, ", bucketReductions(type), " FROM (", touchedBuckets(length),
                    ") t JOIN ", table, " m ON m.level = ", std::to_string(level - 1),
                    " AND m.bucket >= t.bucket AND m.bucket < t.bucket + ", std::to_string(length),
                    " GROUP BY t.bucket"});
    statements.push_back(std::move(insert));
  }
  return statements;
}

}  // namespace vornal::archive::trend_sql

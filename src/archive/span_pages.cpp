/*
 * Builds a span's index of reception ids per type, and fetches records back by those ids a page at
 * a time. readSpanIndex counts each type's receptions for the progress estimate, then runs
 * receptionIdQuery per type, keeps each frame's first row through FirstReceptions, and tracks the
 * earliest and latest instant. fetchRecords builds one statement with a fixed 256 id marks and
 * runs it once per page, mapping each row back to every position that asked for its id.
 */
#include "archive/span_pages.h"

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_map>

#include "archive/reception_rule.h"
#include "archive/schema.h"
#include "archive/trend.h"

namespace vornal::archive {

namespace {

// A statement of a fixed number of ids: the back end keeps one prepared
// statement for every page, whatever its length (short ones repeat an id).
constexpr std::size_t kIdsPerStatement = 256;

// How often the progress callback is asked, in rows.
constexpr std::int64_t kProgressEvery = 4096;

}  // namespace

SpanIndex readSpanIndex(Archive& archive, const SpanQuery& query, const SpanProgress& progress) {
  const Dialect dialect = archive.postgres() ? Dialect::Postgres : Dialect::Sqlite;
  std::int64_t expected = 0;
  std::array<ExportQuery, telemetry::kBeaconTypeCount> queries{};
  for (std::size_t slot = 0; slot < telemetry::kBeaconTypes.size(); ++slot) {
    queries[slot] = {telemetry::kBeaconTypes[slot], query.from, query.toExclusive, query.station,
                     query.eachReception};
    expected += archive.countRecords(queries[slot]);
  }
  // Asked once before any rows, so a stop here costs only the counts.
  if (progress && !progress(0, expected)) throw SpanReadStopped();

  SpanIndex index;
  std::int64_t read = 0;
  for (std::size_t slot = 0; slot < telemetry::kBeaconTypes.size(); ++slot) {
    const ExportQuery& typeQuery = queries[slot];
    // Pushed in the order withRule numbers its marks (type, from, to, station), each skipped in
    // both places when the query lacks it.
    std::vector<SqlParam> params{std::int64_t{typeQuery.type.number}};
    if (typeQuery.from) params.emplace_back(*typeQuery.from);
    if (typeQuery.toExclusive) params.emplace_back(*typeQuery.toExclusive);
    if (typeQuery.station) params.emplace_back(*typeQuery.station);
    FirstReceptions firsts(typeQuery.eachReception);
    std::vector<std::int64_t>& ids = index.ids[slot];
    archive.readRows(receptionIdQuery(dialect, typeQuery), params, [&](const SqlRow& row) {
      // Every row is counted, also those FirstReceptions drops, as the expected figure counts
      // receptions too.
      if (progress && ++read % kProgressEvery == 0 && !progress(read, std::max(expected, read))) {
        throw SpanReadStopped();
      }
      if (!firsts.keep(row.integer(1))) return;
      ids.push_back(row.integer(0));
      // A reception without a time adds its id but leaves first and last as they were.
      if (!row.isNull(2)) {
        const std::int64_t instant = row.integer(2);
        index.first = std::min(index.first.value_or(instant), instant);
        index.last = std::max(index.last.value_or(instant), instant);
      }
    });
    ids.shrink_to_fit();
    index.total += static_cast<std::int64_t>(ids.size());
  }
  // A final report of completion; its answer is not used.
  if (progress) progress(std::max(expected, read), std::max(expected, read));
  return index;
}

std::vector<std::optional<ArchivedRecord>> fetchRecords(Archive& archive, telemetry::BeaconType type,
                                                        std::span<const std::int64_t> ids) {
  std::vector<std::optional<ArchivedRecord>> records(ids.size());
  const auto& columns = valueColumns(type);
  if (columns.empty() || ids.empty()) return records;
  std::unordered_map<std::int64_t, std::vector<std::size_t>> where;
  where.reserve(ids.size());
  // One id may appear at several positions, so each id maps to all of them.
  for (std::size_t i = 0; i < ids.size(); ++i) where[ids[i]].push_back(i);

  std::string sql = "SELECT r.id, r.station, r.rx_time, r.rx_instant, v.obc_time";
  for (const std::string& column : columns) sql += ", v." + quotedName(column);
  sql += " FROM receptions r JOIN " + quotedName(valueTable(type)) +
         " v ON v.frame_id = r.frame_id WHERE r.beacon_type = CAST($1 AS BIGINT) AND r.id IN (";
  for (std::size_t i = 0; i < kIdsPerStatement; ++i) {
    sql += (i == 0 ? "CAST($" : ", CAST($") + std::to_string(i + 2) + " AS BIGINT)";
  }
  sql += ")";

  for (std::size_t start = 0; start < ids.size(); start += kIdsPerStatement) {
    const std::size_t end = std::min(ids.size(), start + kIdsPerStatement);
    std::vector<SqlParam> params{std::int64_t{type.number}};
    params.reserve(kIdsPerStatement + 1);
    // A short last page repeats its last id to fill the marks: a page of 3 ids sends those 3, then
    // the third 253 more times.
    for (std::size_t i = 0; i < kIdsPerStatement; ++i) params.emplace_back(ids[std::min(start + i, end - 1)]);
    archive.readRows(sql, params, [&](const SqlRow& row) {
      const auto found = where.find(row.integer(0));
      if (found == where.end()) return;
      ArchivedRecord record = archivedRecordAt(row, 1, columns.size());
      for (const std::size_t at : found->second) records[at] = record;
    });
  }
  return records;
}

}  // namespace vornal::archive

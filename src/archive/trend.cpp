#include "archive/trend.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <stdexcept>
#include <utility>

#include "archive/schema.h"
#include "archive/trend_schema.h"

namespace vornal::archive {

namespace {

using telemetry::BeaconType;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// An integer parameter as both dialects read it: PostgreSQL would otherwise
// guess a type from its neighbours, and fail where it cannot.
std::string integerParam(int n) { return "CAST($" + std::to_string(n) + " AS BIGINT)"; }

// floor(a / b) and ceil(a / b) for b > 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && (a < 0) ? 1 : 0); }
std::int64_t ceilDiv(std::int64_t a, std::int64_t b) { return -floorDiv(-a, b); }

class TrendReader {
 public:
  TrendReader(Archive& archive, const TrendQuery& query)
      : archive_(archive),
        query_(query),
        dialect_(archive.postgres() ? Dialect::Postgres : Dialect::Sqlite),
        span_(query.toExclusive - query.from) {
    const auto& columns = valueColumns(query.type);
    if (columns.empty()) throw std::invalid_argument("no beacon type " + std::to_string(query.type.number));
    if (query.fields.empty() || query.fields.size() > static_cast<std::size_t>(kMaxTrendFields)) {
      throw std::invalid_argument("a trend takes 1 to " + std::to_string(kMaxTrendFields) + " fields");
    }
    for (const int field : query.fields) {
      if (field < 0 || static_cast<std::size_t>(field) >= columns.size()) {
        throw std::invalid_argument("field " + std::to_string(field) + " is not one of beacon type " +
                                    std::to_string(query.type.number) + "'s");
      }
      columns_.push_back(quotedName(columns[static_cast<std::size_t>(field)]));
    }
    if (span_ <= 0) throw std::invalid_argument("a trend's span must end after it begins");
    if (query.pixels < 1) throw std::invalid_argument("a trend needs at least one pixel");
  }

  Trend run() {
    Trend trend;
    const std::int64_t pixelSeconds = span_ / query_.pixels;
    std::size_t level = kTrendBucketSeconds.size();
    if (!query_.station) {
      // The coarsest bucket no longer than a pixel.
      for (std::size_t l = 0; l < kTrendBucketSeconds.size(); ++l) {
        if (kTrendBucketSeconds[l] <= pixelSeconds) level = l;
      }
    }
    if (level < kTrendBucketSeconds.size()) {
      const std::int64_t width = kTrendBucketSeconds[level];
      // Whole buckets inside the span from the kept reductions, the edges
      // (less than a bucket each) from the values.
      const std::int64_t first = ceilDiv(query_.from, width) * width;
      const std::int64_t last = floorDiv(query_.toExclusive, width) * width;
      if (first < last) {
        trend.source = TrendSource::Buckets;
        trend.bucketSeconds = width;
        reduceBuckets(static_cast<int>(level), width, first, last);
        if (query_.from < first) reduceValues(query_.from, first);
        if (last < query_.toExclusive) reduceValues(last, query_.toExclusive);
      } else {
        trend.source = TrendSource::Values;
        reduceValues(query_.from, query_.toExclusive);
      }
    } else {
      trend.source = TrendSource::Values;
      reduceValues(query_.from, query_.toExclusive);
    }
    for (const auto& [pixel, reduced] : pixels_) trend.total += reduced.pixel.count;
    if (trend.total <= query_.recordLimit) {
      trend.source = TrendSource::Records;
      trend.bucketSeconds = 0;
      trend.records = recordsIn({{query_.from, query_.toExclusive}});
      trend.total = static_cast<std::int64_t>(trend.records.size());
      return trend;
    }
    findSingleRecords();
    trend.pixels.reserve(pixels_.size());
    for (const auto& [pixel, reduced] : pixels_) trend.pixels.push_back(reduced.pixel);
    return trend;
  }

 private:
  struct Reduced {
    TrendPixel pixel;
    // Where the pixel's records lie: from the buckets read, or the pixel's own span.
    std::int64_t lo = 0;
    std::int64_t hi = 0;
  };

  std::size_t fieldCount() const { return columns_.size(); }

  std::int64_t pixelStart(std::int64_t pixel) const { return query_.from + ceilDiv(pixel * span_, query_.pixels); }

  // The pixel of an instant; $origin is the span's start, $4 the pixels, $5 the span.
  static std::string pixelOf(const std::string& instant, int origin) {
    return "(" + instant + " - " + integerParam(origin) + ") * " + integerParam(4) + " / " + integerParam(5);
  }

  std::string valueTableName() const { return quotedName(valueTable(query_.type)); }

  // Merges a partial reduction of pixel p, whose records lie in [lo, hi).
  void merge(int pixel, std::int64_t count, const SqlRow& row, int firstValue, std::int64_t lo, std::int64_t hi) {
    if (pixel < 0 || pixel >= query_.pixels || count == 0) return;
    auto [it, added] = pixels_.try_emplace(pixel);
    Reduced& reduced = it->second;
    if (added) {
      reduced.pixel.pixel = pixel;
      reduced.pixel.start = pixelStart(pixel);
      reduced.pixel.min.fill(kNaN);
      reduced.pixel.max.fill(kNaN);
      reduced.lo = lo;
      reduced.hi = hi;
    }
    reduced.lo = std::min(reduced.lo, lo);
    reduced.hi = std::max(reduced.hi, hi);
    reduced.pixel.count += count;
    for (std::size_t f = 0; f < fieldCount(); ++f) {
      const int column = firstValue + static_cast<int>(2 * f);
      if (!row.isNull(column)) reduced.pixel.min[f] = std::fmin(reduced.pixel.min[f], row.number(column));
      if (!row.isNull(column + 1)) reduced.pixel.max[f] = std::fmax(reduced.pixel.max[f], row.number(column + 1));
    }
  }

  void reduceBuckets(int level, std::int64_t width, std::int64_t first, std::int64_t last) {
    std::string sql = "SELECT " + pixelOf("m.bucket", 6) + " AS px, CAST(sum(m.records) AS BIGINT), min(m.bucket), "
                      "max(m.bucket)";
    for (const int field : query_.fields) {
      trend_sql::append(sql, {", min(", trend_sql::bucketStat(dialect_, "m", field, trend_sql::Stat::Min), "), max(",
                              trend_sql::bucketStat(dialect_, "m", field, trend_sql::Stat::Max), ")"});
    }
    sql += " FROM " + quotedName(trend_sql::bucketTable(query_.type)) + " m WHERE m.level = " +
           integerParam(1) + " AND m.bucket >= " + integerParam(2) + " AND m.bucket < " + integerParam(3) +
           " GROUP BY px ORDER BY px";
    archive_.readRows(sql, {std::int64_t{level}, first, last, std::int64_t{query_.pixels}, span_, query_.from},
                      [&](const SqlRow& row) {
                        merge(static_cast<int>(row.integer(0)), row.integer(1), row, 4, row.integer(2),
                              row.integer(3) + width);
                      });
  }

  // The span's beacons once each: at their counted reception, or the chosen
  // station's first reception of them. Alias r: id (reception, or frame for
  // the counted ones), t: instant, frame: the frame id.
  std::string beaconsFrom(int stationAt) const {
    if (query_.station) {
      return "receptions r JOIN " + valueTableName() +
             " v ON v.frame_id = r.frame_id WHERE r.beacon_type = " + integerParam(1) + " AND r.station = " +
             stationOf(stationAt) +
             // Most beacons a station hears once: the one reception the unique
             // index finds is r itself, told by its id from the index alone,
             // so SQLite reads no other row for it (a third of the time).
             " AND NOT EXISTS (SELECT 1 FROM receptions e WHERE e.frame_id = r.frame_id AND e.station = r.station "
             "AND e.id <> r.id AND (e.rx_instant < r.rx_instant OR (e.rx_instant = r.rx_instant AND e.id < r.id)))";
    }
    return "trend_counted r JOIN " + valueTableName() + " v ON v.frame_id = r.frame_id WHERE r.beacon_type = " +
           integerParam(1);
  }
  // PostgreSQL keeps a station's name as bytes (bytea) and a text parameter
  // would have to be valid UTF-8 without backslashes: the name goes as hex
  // text, made bytes by the server.
  std::string stationOf(int n) const {
    const std::string param = "$" + std::to_string(n);
    return dialect_ == Dialect::Postgres ? "decode(" + param + ", 'hex')" : param;
  }
  std::string stationParam() const {
    if (dialect_ != Dialect::Postgres) return *query_.station;
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * query_.station->size());
    for (const char c : *query_.station) {
      const auto byte = static_cast<unsigned char>(c);
      hex += kDigits[byte >> 4];
      hex += kDigits[byte & 0xF];
    }
    return hex;
  }
  std::string instantColumn() const { return query_.station ? "r.rx_instant" : "r.instant"; }

  void reduceValues(std::int64_t lo, std::int64_t hi) {
    const std::string t = instantColumn();
    // $2 is the pixels' origin (the span's start); $3 and $6 the part read.
    std::string sql = "SELECT " + pixelOf(t, 2) + " AS px, count(*)";
    for (const std::string& column : columns_) {
      const std::string value = trend_sql::fieldValue(dialect_, "v." + column);
      trend_sql::append(sql, {", min(", value, "), max(", value, ")"});
    }
    sql += " FROM " + beaconsFrom(7) + " AND " + t + " >= " + integerParam(6) + " AND " + t + " < " +
           integerParam(3) + " GROUP BY px ORDER BY px";
    std::vector<SqlParam> params = {std::int64_t{query_.type.number}, query_.from, hi, std::int64_t{query_.pixels},
                                    span_, lo};
    if (query_.station) params.emplace_back(stationParam());
    archive_.readRows(sql, params, [&](const SqlRow& row) {
      const auto pixel = static_cast<int>(row.integer(0));
      // Only the part read: the rest of an edge pixel may be the buckets'.
      merge(pixel, row.integer(1), row, 2, std::max(lo, pixelStart(pixel)), std::min(hi, pixelStart(pixel + 1)));
    });
  }

  // The beacons in the ranges, in time order: each reduced to the query's fields.
  std::vector<TrendRecord> recordsIn(const std::vector<std::pair<std::int64_t, std::int64_t>>& ranges) {
    std::vector<TrendRecord> records;
    if (ranges.empty()) return records;
    const std::string t = instantColumn();
    std::vector<SqlParam> params = {std::int64_t{query_.type.number}};
    if (query_.station) params.emplace_back(stationParam());
    std::string sql = "WITH p (lo, hi) AS (VALUES ";
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      if (i > 0) sql += ", ";
      params.emplace_back(ranges[i].first);
      sql += "(" + integerParam(static_cast<int>(params.size()));
      params.emplace_back(ranges[i].second);
      sql += ", " + integerParam(static_cast<int>(params.size())) + ")";
    }
    // The counted reception's id: its frame's earliest reception at that instant.
    sql += ") SELECT " +
           std::string(query_.station ? "r.id"
                                      : "(SELECT min(e.id) FROM receptions e WHERE e.frame_id = r.frame_id AND "
                                        "e.rx_instant = r.instant)") +
           ", " + t;
    for (const std::string& column : columns_) sql += ", v." + column;
    // The ranges never overlap: a beacon is in one at most.
    sql += " FROM p JOIN " + beaconsFrom(2) + " AND " + t + " >= p.lo AND " + t + " < p.hi ORDER BY " + t + ", " +
           (query_.station ? "r.id" : "r.frame_id");
    sql = joinOnFor(sql);
    archive_.readRows(sql, params, [&](const SqlRow& row) {
      TrendRecord record;
      record.id = row.integer(0);
      record.instant = row.integer(1);
      record.values.fill(kNaN);
      for (std::size_t f = 0; f < fieldCount(); ++f) {
        const int column = 2 + static_cast<int>(f);
        record.values[f] = row.isNull(column) ? kNaN : row.number(column);
      }
      records.push_back(record);
    });
    return records;
  }

  // "FROM p JOIN x r JOIN y v ON ... WHERE ..." needs an ON for p's join:
  // written as a plain cross join, the WHERE does the work.
  static std::string joinOnFor(std::string sql) {
    const std::string from = "FROM p JOIN ";
    sql.replace(sql.find(from), from.size(), "FROM p CROSS JOIN ");
    return sql;
  }

  // A pixel of one record names it: looked up for all such pixels at once.
  void findSingleRecords() {
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    std::vector<Reduced*> singles;
    for (auto& [pixel, reduced] : pixels_) {
      if (reduced.pixel.count != 1) continue;
      ranges.emplace_back(reduced.lo, reduced.hi);
      singles.push_back(&reduced);
    }
    if (ranges.empty()) return;
    std::sort(singles.begin(), singles.end(), [](const Reduced* a, const Reduced* b) { return a->lo < b->lo; });
    std::sort(ranges.begin(), ranges.end());
    // Bucket ranges of neighbouring pixels may meet; joined, a record is found once.
    std::vector<std::pair<std::int64_t, std::int64_t>> joined;
    for (const auto& range : ranges) {
      if (!joined.empty() && range.first <= joined.back().second) {
        joined.back().second = std::max(joined.back().second, range.second);
      } else {
        joined.push_back(range);
      }
    }
    // Bounded: a query of a few hundred ranges at a time.
    constexpr std::size_t kRangesPerQuery = 500;
    for (std::size_t at = 0; at < joined.size(); at += kRangesPerQuery) {
      const std::vector<std::pair<std::int64_t, std::int64_t>> part(
          joined.begin() + static_cast<std::ptrdiff_t>(at),
          joined.begin() + static_cast<std::ptrdiff_t>(std::min(joined.size(), at + kRangesPerQuery)));
      for (const TrendRecord& record : recordsIn(part)) {
        // The single pixels' ranges never overlap: the one beginning last at
        // or before the record is the only one that can hold it.
        const auto after = std::upper_bound(singles.begin(), singles.end(), record.instant,
                                            [](std::int64_t instant, const Reduced* r) { return instant < r->lo; });
        if (after == singles.begin()) continue;
        Reduced& reduced = **std::prev(after);
        if (record.instant < reduced.hi && !reduced.pixel.record) reduced.pixel.record = record;
      }
    }
  }

  Archive& archive_;
  const TrendQuery& query_;
  Dialect dialect_;
  std::int64_t span_;
  std::vector<std::string> columns_;
  std::map<int, Reduced> pixels_;
};

}  // namespace

Trend reduceTrend(Archive& archive, const TrendQuery& query) {
  if (!archive.keepsTrends()) throw ArchiveError(archive.describe() + ": " + olderTrendsMessage());
  return TrendReader(archive, query).run();
}

ArchivedRecord archivedRecordAt(const SqlRow& row, int first, std::size_t values) {
  ArchivedRecord record;
  record.station.assign(row.text(first));
  record.record.rxTimestamp.assign(row.text(first + 1));
  if (!row.isNull(first + 2)) record.rxInstant = row.integer(first + 2);
  record.record.obcTime.assign(row.text(first + 3));
  record.record.values.reserve(values);
  for (std::size_t i = 0; i < values; ++i) {
    const int column = first + 4 + static_cast<int>(i);
    record.record.values.push_back(row.isNull(column) ? kNaN : row.number(column));
  }
  return record;
}

std::optional<ArchivedRecord> fetchRecord(Archive& archive, BeaconType type, std::int64_t id) {
  const auto& columns = valueColumns(type);
  if (columns.empty()) return std::nullopt;
  std::string sql = "SELECT r.station, r.rx_time, r.rx_instant, v.obc_time";
  for (const std::string& column : columns) sql += ", v." + quotedName(column);
  sql += " FROM receptions r JOIN " + quotedName(valueTable(type)) + " v ON v.frame_id = r.frame_id WHERE r.id = " +
         integerParam(1) + " AND r.beacon_type = " + integerParam(2);
  std::optional<ArchivedRecord> found;
  archive.readRows(sql, {id, std::int64_t{type.number}},
                   [&](const SqlRow& row) { found = archivedRecordAt(row, 0, columns.size()); });
  return found;
}

}  // namespace vornal::archive

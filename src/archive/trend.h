#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/sql_rows.h"
#include "telemetry/beacon_definitions.h"

// A field of the archive over any span, reduced to what a chart of a given width
// can show: per horizontal pixel the minimum, maximum and count of the values,
// read from that field alone. Over a long span the reductions the archive keeps
// per minute, hour and day are read instead of the values; once the span holds
// few records, the records themselves come back, each with an id that fetches
// the whole record on demand.
//
// Every beacon counts once, at its counted reception: the earliest reception
// instant of its frame over all stations (receptions whose time did not parse
// are left out). With a station chosen, that station's receptions count instead,
// each once.
namespace vornal::archive {

// Up to three fields of one type at once: a 3-vector is one request.
inline constexpr int kMaxTrendFields = 3;

// Once a span holds at most this many records, they come back themselves
// (unless the query sets another limit).
inline constexpr std::int64_t kTrendRecordLimit = 2000;

struct TrendQuery {
  telemetry::BeaconType type{0};
  // Positions in the type's field order (0 = the type's first field), 1 to
  // kMaxTrendFields of them.
  std::vector<int> fields;
  std::int64_t from = 0;         // inclusive, seconds since 1970 UTC
  std::int64_t toExclusive = 0;  // above from
  int pixels = 1000;             // horizontal pixels the span is drawn on, at least 1
  std::optional<std::string> station;  // nothing: every station, each beacon once
  // A span of at most this many records gives the records themselves.
  std::int64_t recordLimit = kTrendRecordLimit;
};

// One record of a span: its counted reception (or the chosen station's).
struct TrendRecord {
  std::int64_t id = 0;       // the reception's id: fetchRecord reads the whole record
  std::int64_t instant = 0;  // seconds since 1970 UTC
  std::array<double, kMaxTrendFields> values{};  // per field of the query; NaN: no value
};

// One horizontal pixel of a reduced span; pixels without records are left out.
struct TrendPixel {
  int pixel = 0;             // 0 .. pixels - 1
  std::int64_t start = 0;    // the instant the pixel begins at
  std::int64_t count = 0;    // records in the pixel
  // Per field: over the values that are numbers; NaN when the pixel has none.
  std::array<double, kMaxTrendFields> min{};
  std::array<double, kMaxTrendFields> max{};
  // The pixel's only record, when count is 1.
  std::optional<TrendRecord> record;
};

// How the trend was made, for the caller's display and for the tests.
enum class TrendSource {
  Records,   // the span's records themselves (records is filled)
  Buckets,   // the kept reductions, edges reduced from the values
  Values,    // reduced at query time from the field's values
};

struct Trend {
  TrendSource source = TrendSource::Records;
  // Seconds of the kept buckets read (60, 3600 or 86400); 0 unless Buckets.
  std::int64_t bucketSeconds = 0;
  std::int64_t total = 0;            // records in the span
  std::vector<TrendPixel> pixels;    // in pixel order, unless Records
  std::vector<TrendRecord> records;  // in time order, then id order, when Records
};

// The trend of the query's fields over [from, toExclusive). Throws ArchiveError
// on a failure of the archive and std::invalid_argument on a query that cannot
// be answered (no fields, a field beyond the type's, an empty span, no pixels).
Trend reduceTrend(Archive& archive, const TrendQuery& query);

// The whole record of a reception id from a trend; nothing when the archive
// holds no such reception of the type.
std::optional<ArchivedRecord> fetchRecord(Archive& archive, telemetry::BeaconType type, std::int64_t id);

// The whole record in a row whose columns from `first` on are the reception's
// station, rx_time and rx_instant, the obc_time and `values` values of the
// type (what fetchRecord and the span's pages select); NULL values are NaN.
ArchivedRecord archivedRecordAt(const SqlRow& row, int first, std::size_t values);

// The lengths of the kept buckets, finest first.
inline constexpr std::array<std::int64_t, 3> kTrendBucketSeconds = {60, 3600, 86400};

}  // namespace vornal::archive

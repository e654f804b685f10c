/*
 * Finds, for one pixel of a reduced trend, the real record that holds the pixel's minimum or
 * maximum of one field. trendPixelSpan splits [from, toExclusive) into the query's pixels, and
 * trendPixelRecords widens a pixel's span to the whole kept buckets whose start lies in it.
 * pickPixelRecord reduces that span again as a single pixel, with a limit high enough to get
 * records rather than reductions, and scans them.
 */
#include "archive/trend_pick.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace vornal::archive {

namespace {

// Rounds the quotient up where plain division truncates toward zero: q gains one only for a
// nonzero remainder of a positive quotient, so 7/2 gives 4 and -7/2 gives -3. b must not be zero.
std::int64_t ceilDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return q + ((a % b != 0 && (a < 0) == (b < 0)) ? 1 : 0);
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return -ceilDiv(-a, b); }

}  // namespace

PixelSpan trendPixelSpan(const TrendQuery& query, int pixel) {
  // The pixel of an instant t is (t - from) * pixels / span, rounded down.
  const std::int64_t span = query.toExclusive - query.from;
  // Adjacent pixels share a bound, so the spans tile the query without gap or overlap: from 0,
  // toExclusive 10 and 3 pixels give [0, 4), [4, 7) and [7, 10).
  return {query.from + ceilDiv(std::int64_t{pixel} * span, query.pixels),
          query.from + ceilDiv((std::int64_t{pixel} + 1) * span, query.pixels)};
}

PixelSpan trendPixelRecords(const TrendQuery& query, std::int64_t bucketSeconds, int pixel) {
  const PixelSpan own = trendPixelSpan(query, pixel);
  if (bucketSeconds <= 0) return own;
  // The buckets whole inside the span count in the pixel their start falls
  // in; the edges before the first and after the last by each instant.
  const std::int64_t first = ceilDiv(query.from, bucketSeconds) * bucketSeconds;
  const std::int64_t last = floorDiv(query.toExclusive, bucketSeconds) * bucketSeconds;
  if (first >= last) return own;
  PixelSpan records{own.end, own.start};  // empty until widened
  const auto widen = [&](std::int64_t start, std::int64_t end) {
    if (start >= end) return;
    records.start = std::min(records.start, start);
    records.end = std::max(records.end, end);
  };
  widen(std::max(own.start, query.from), std::min(own.end, first));
  // With from 30, toExclusive 330, 3 pixels and 60-second buckets, pixel 0 ([30, 130)) gets the
  // edge [30, 60) and the buckets starting at 60 and 120, so [30, 180); pixel 1 ([130, 230)) gets
  // only the bucket starting at 180, so [180, 240), past its own end.
  const std::int64_t lowest = ceilDiv(std::max(own.start, first), bucketSeconds) * bucketSeconds;
  const std::int64_t highest = ceilDiv(std::min(own.end, last), bucketSeconds) * bucketSeconds;  // exclusive
  if (lowest < highest) widen(lowest, highest);
  widen(std::max(own.start, last), std::min(own.end, query.toExclusive));
  if (records.start >= records.end) return own;
  return records;
}

std::optional<TrendRecord> pickPixelRecord(Archive& archive, const TrendQuery& query, std::int64_t bucketSeconds,
                                           int pixel, int field, PixelExtreme extreme) {
  if (field < 0 || field >= static_cast<int>(query.fields.size())) {
    throw std::invalid_argument("a pixel's record is picked by one of the trend's fields");
  }
  const PixelSpan span = trendPixelRecords(query, bucketSeconds, pixel);
  if (span.end <= span.start) return std::nullopt;
  TrendQuery narrow = query;
  narrow.from = span.start;
  narrow.toExclusive = span.end;
  narrow.pixels = 1;
  // At least the default limit, so a small limit in the caller's query does not by itself force a
  // second reduction.
  narrow.recordLimit = std::max(query.recordLimit, kTrendRecordLimit);
  Trend trend = reduceTrend(archive, narrow);
  if (trend.source != TrendSource::Records) {
    // More records than a span's limit: the pixel's records all the same.
    narrow.recordLimit = trend.total;
    trend = reduceTrend(archive, narrow);
  }
  const auto at = static_cast<std::size_t>(field);
  const TrendRecord* chosen = nullptr;
  for (const TrendRecord& record : trend.records) {
    const double value = record.values[at];
    if (std::isnan(value)) continue;
    // The strict < and > leave a tie with the record found first; a NaN value never becomes the
    // choice.
    const bool better = chosen == nullptr ||
                        (extreme == PixelExtreme::Min ? value < chosen->values[at] : value > chosen->values[at]);
    if (better) chosen = &record;
  }
  if (chosen == nullptr) return std::nullopt;
  return *chosen;
}

}  // namespace vornal::archive

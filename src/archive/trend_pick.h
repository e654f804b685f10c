#pragma once

#include <cstdint>
#include <optional>

#include "archive/archive.h"
#include "archive/trend.h"

// One real record for a pixel of a reduced trend, so that a chart can name
// and select a record where it draws only a pixel's minimum and maximum.
namespace vornal::archive {

// The instants [start, end) that pixel `pixel` of a trend query covers.
struct PixelSpan {
  std::int64_t start = 0;
  std::int64_t end = 0;
};
PixelSpan trendPixelSpan(const TrendQuery& query, int pixel);

// Where the records of a reduced pixel lie: the pixel's own span, or, when
// the trend was read from kept buckets of `bucketSeconds` (Trend::bucketSeconds,
// 0 otherwise), the whole buckets that begin in the pixel and the values of
// the span's edges that fall in it -- the records its minimum, maximum and
// count were made of.
PixelSpan trendPixelRecords(const TrendQuery& query, std::int64_t bucketSeconds, int pixel);

enum class PixelExtreme { Min, Max };

// The record of the query's pixel (its records as trendPixelRecords gives
// them) that holds the pixel's minimum (or maximum)
// of the query's field at `field` (0 = its first): the earliest such record,
// by the order of the trend's records (time, then id), so the same pixel
// always names the same record. Nothing when the pixel holds no record with
// a value of that field. Reads the pixel's records of the one field; throws
// what reduceTrend throws.
std::optional<TrendRecord> pickPixelRecord(Archive& archive, const TrendQuery& query, std::int64_t bucketSeconds,
                                           int pixel, int field, PixelExtreme extreme);

}  // namespace vornal::archive

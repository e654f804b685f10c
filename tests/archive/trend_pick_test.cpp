// The record a reduced pixel names, on both back ends: over a table of spans
// and pixel counts (kept buckets of hours and minutes with edges read from
// the values, and the values alone), each pixel's picked minimum and maximum
// are real records holding exactly the pixel's extremes, and the records the
// pick reads from are exactly as many as the pixel counts.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive.h"
#include "archive/archive_io.h"
#include "archive/archive_test_support.h"
#include "archive/trend.h"
#include "archive/trend_pick.h"
#include "telemetry/beacon_definitions.h"
#include "tools/pass_generator.h"

namespace {

using namespace vornal;
using test_support::Backend;
using test_support::ScratchArchive;

constexpr std::int64_t kPassSeconds = 1800;
constexpr std::int64_t kFirst = 1776433928;        // 13:52:08, not on a minute's edge
constexpr std::int64_t kSecond = kFirst + 3 * 86400 + 4321;

struct SpanCase {
  const char* name;
  std::int64_t from;
  std::int64_t toExclusive;
  int pixels;
};

const SpanCase kSpans[] = {
    {"both passes, hour buckets", kFirst - 100, kSecond + kPassSeconds + 100, 40},
    {"one pass, minute buckets and edges", kFirst + 7, kFirst + kPassSeconds - 7, 11},
    {"one pass, from the values", kFirst, kFirst + kPassSeconds, 700},
    {"across the gap, hour buckets and edges", kFirst + kPassSeconds - 600, kSecond + 600, 9},
};

class TrendPickTest : public ::testing::TestWithParam<Backend> {
 protected:
  TrendPickTest() : scratch_(GetParam()) {}

  void SetUp() override {
    if (!scratch_.skipReason().empty()) GTEST_SKIP() << scratch_.skipReason();
    archive_ = archive::openArchive(scratch_.location());
    for (const auto& [start, seed] : {std::pair{kFirst, 1}, std::pair{kSecond, 2}}) {
      tools::PassOptions options;
      options.countPerType = 240;
      options.timestampEvery = 1;
      options.startTime = static_cast<std::uint32_t>(start);
      options.durationSeconds = kPassSeconds;
      options.seed = static_cast<std::uint64_t>(seed);
      ASSERT_TRUE(archive::ingestBytes(*archive_, tools::generatePass(options), "pass.kss", "alpha").committed);
    }
  }

  ScratchArchive scratch_;
  std::unique_ptr<archive::Archive> archive_;
};

TEST_P(TrendPickTest, EachPixelNamesARecordHoldingItsExtremeFromItsOwnRecords) {
  // A 3-vector of type 20 ("MagField X, Y, Z").
  const telemetry::BeaconType type{20};
  const telemetry::FieldIndex first = telemetry::fieldRange(type).first;
  for (const SpanCase& span : kSpans) {
    SCOPED_TRACE(span.name);
    archive::TrendQuery query;
    query.type = type;
    query.fields = {telemetry::FieldIndex(92) - first, telemetry::FieldIndex(93) - first,
                    telemetry::FieldIndex(94) - first};
    query.from = span.from;
    query.toExclusive = span.toExclusive;
    query.pixels = span.pixels;
    query.recordLimit = 0;  // always reduced
    const archive::Trend trend = archive::reduceTrend(*archive_, query);
    ASSERT_NE(trend.source, archive::TrendSource::Records);
    ASSERT_FALSE(trend.pixels.empty());
    for (const archive::TrendPixel& pixel : trend.pixels) {
      const archive::PixelSpan records = archive::trendPixelRecords(query, trend.bucketSeconds, pixel.pixel);
      archive::TrendQuery own = query;
      own.from = records.start;
      own.toExclusive = records.end;
      own.pixels = 1;
      own.recordLimit = pixel.count + 1000;
      const archive::Trend plain = archive::reduceTrend(*archive_, own);
      ASSERT_EQ(plain.source, archive::TrendSource::Records);
      EXPECT_EQ(plain.total, pixel.count) << "pixel " << pixel.pixel;
      for (int f = 0; f < 3; ++f) {
        const auto at = static_cast<std::size_t>(f);
        for (const auto extreme : {archive::PixelExtreme::Min, archive::PixelExtreme::Max}) {
          const std::optional<archive::TrendRecord> picked =
              archive::pickPixelRecord(*archive_, query, trend.bucketSeconds, pixel.pixel, f, extreme);
          ASSERT_TRUE(picked.has_value()) << "pixel " << pixel.pixel;
          EXPECT_EQ(picked->values[at], extreme == archive::PixelExtreme::Min ? pixel.min[at] : pixel.max[at]);
          EXPECT_GE(picked->instant, records.start);
          EXPECT_LT(picked->instant, records.end);
          // The same pixel names the same record every time.
          EXPECT_EQ(archive::pickPixelRecord(*archive_, query, trend.bucketSeconds, pixel.pixel, f, extreme)->id,
                    picked->id);
          EXPECT_TRUE(archive::fetchRecord(*archive_, type, picked->id).has_value());
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, TrendPickTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         test_support::backendName);

}  // namespace

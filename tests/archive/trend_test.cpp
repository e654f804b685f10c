// Trends of the archive against a brute-force reduction of the planned values:
// the kept buckets after every ingest (a beacon moved by a later, earlier
// reception included) and after the migration of an archive that had none or
// kept them in the earlier form, and
// reduceTrend over a table of spans on both back ends.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive.h"
#include "archive/archive_io.h"
#include "archive/schema.h"
#include "archive/trend.h"
#include "archive/trend_schema.h"
#include "archive/archive_test_support.h"
#include "input/kiss_codec.h"
#include "support/temp_files.h"
#include "telemetry/beacon_definitions.h"
#include "tools/pass_generator.h"

namespace {

using namespace vornal;
using test_support::Backend;
using test_support::ScratchArchive;
using Bytes = std::vector<std::uint8_t>;

struct Heard {
  std::string station;
  int beacon;  // sequence number of the planned beacon
  std::int64_t instant;
};

// A station whose name is not UTF-8 and holds a backslash and a quote: a
// trend of it matches the bytes the archive keeps.
const std::string kGamma = "g\xe4mma\\'";

// Floor of x to a multiple of w.
std::int64_t floorTo(std::int64_t x, std::int64_t w) { return x - (((x % w) + w) % w); }

bool near(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b)); }

class TrendTest : public ::testing::TestWithParam<Backend> {
 protected:
  TrendTest() : scratch_(GetParam()) {}

  void SetUp() override {
    if (!scratch_.skipReason().empty()) GTEST_SKIP() << scratch_.skipReason();
    options_.countPerType = 210;
    archive_ = archive::openArchive(scratch_.location());
    t0_ = *archive::parseUtcTime("2026-03-01 04:58:20");  // a pass over an hour's edge
    t1_ = t0_ + 3 * 86400 + 1000;                           // the next pass, days later
  }

  // The station's file: each beacon after a timestamp frame of its reception.
  Bytes fileOf(const std::vector<Heard>& heard) {
    Bytes bytes = {input::kFend};
    for (const Heard& h : heard) {
      tools::appendKissFrame(bytes, tools::encodeTimestampFrame(archive::utcTimeText(h.instant)));
      tools::appendKissFrame(bytes, tools::encodeBeaconFrame(plan(h.beacon)));
    }
    return bytes;
  }
  void ingest(const std::string& station, const std::vector<Heard>& heard) {
    ASSERT_TRUE(archive::ingestBytes(*archive_, fileOf(heard), station + ".kss", station).committed);
    heard_.insert(heard_.end(), heard.begin(), heard.end());
  }

  const tools::GeneratedBeacon& plan(int beacon) {
    auto it = plans_.find(beacon);
    if (it == plans_.end()) it = plans_.emplace(beacon, tools::planBeacon(options_, beacon)).first;
    return it->second;
  }

  // Passes of alpha and beta, days apart.
  std::vector<Heard> alphaPasses() const {
    std::vector<Heard> heard;
    for (int s = 0; s < 1100; ++s) heard.push_back({"alpha", s, t0_ + s / 2});
    for (int s = 1100; s < 2200; ++s) heard.push_back({"alpha", s, t1_ + (s - 1100) / 2});
    return heard;
  }
  std::vector<Heard> betaPass() const {
    std::vector<Heard> heard;
    for (int s = 0; s < 1100; ++s) {
      if (s % 3 != 0) heard.push_back({"beta", s, t0_ + s / 2 + 3});
    }
    return heard;
  }
  // Earlier receptions: one beacon two hours before its pass, one two days.
  // And a new beacon heard twice in one file, the second time earlier.
  std::vector<Heard> gammaMoves() const {
    return {{kGamma, 550, t0_ - 7200},
            {kGamma, 1111, t1_ - 2 * 86400},
            {kGamma, 2211, t1_ + 5000},
            {kGamma, 2211, t1_ + 5000 - 7200}};
  }

  struct Beacon {
    int beacon;
    std::int64_t instant;
  };
  // Each beacon of the type once: at its earliest reception over all stations,
  // or over the one station.
  std::vector<Beacon> counted(telemetry::BeaconType type, const std::optional<std::string>& station = {}) {
    std::map<int, std::int64_t> earliest;
    for (const Heard& h : heard_) {
      if (plan(h.beacon).type != type || (station && h.station != *station)) continue;
      auto [it, added] = earliest.emplace(h.beacon, h.instant);
      if (!added) it->second = std::min(it->second, h.instant);
    }
    std::vector<Beacon> beacons;
    for (const auto& [beacon, instant] : earliest) beacons.push_back({beacon, instant});
    std::sort(beacons.begin(), beacons.end(), [](const Beacon& a, const Beacon& b) {
      return a.instant != b.instant ? a.instant < b.instant : a.beacon < b.beacon;
    });
    return beacons;
  }

  double value(int beacon, telemetry::BeaconType type, int field) {
    return plan(beacon).values[telemetry::fieldRange(type).first.slot() + static_cast<std::size_t>(field)];
  }

  // Every kept bucket of the type, each level, against the planned values.
  void expectBucketsAsBruteForce(telemetry::BeaconType type) {
    SCOPED_TRACE(type.number);
    const int fields = static_cast<int>(archive::valueColumns(type).size());
    struct Stats {
      std::int64_t records = 0;
      std::vector<double> min, max, sum;
      std::vector<std::int64_t> n;
    };
    std::map<std::pair<int, std::int64_t>, Stats> expected;
    for (const Beacon& b : counted(type)) {
      for (int level = 0; level < 3; ++level) {
        Stats& s = expected[{level, floorTo(b.instant, archive::kTrendBucketSeconds[static_cast<std::size_t>(level)])}];
        if (s.records++ == 0) {
          s.min.assign(static_cast<std::size_t>(fields), INFINITY);
          s.max.assign(static_cast<std::size_t>(fields), -INFINITY);
          s.sum.assign(static_cast<std::size_t>(fields), 0);
          s.n.assign(static_cast<std::size_t>(fields), 0);
        }
        for (int f = 0; f < fields; ++f) {
          const double v = value(b.beacon, type, f);
          const auto i = static_cast<std::size_t>(f);
          s.min[i] = std::min(s.min[i], v);
          s.max[i] = std::max(s.max[i], v);
          s.sum[i] += v;
          ++s.n[i];
        }
      }
    }
    const auto rows = keptBuckets(type, fields);
    ASSERT_EQ(rows.size(), expected.size());
    auto it = expected.begin();
    for (const auto& row : rows) {
      const auto& [key, s] = *it++;
      SCOPED_TRACE("level " + std::to_string(row.level) + " bucket " + std::to_string(row.bucket));
      ASSERT_EQ(row.level, key.first);
      ASSERT_EQ(row.bucket, key.second);
      ASSERT_EQ(row.records, s.records);
      for (int f = 0; f < fields; ++f) {
        const auto i = static_cast<std::size_t>(f);
        const std::size_t c = 4 * i;
        EXPECT_TRUE(near(row.stats[c], s.min[i])) << f << ": " << row.stats[c] << " " << s.min[i];
        EXPECT_TRUE(near(row.stats[c + 1], s.max[i])) << f;
        EXPECT_EQ(row.stats[c + 2], static_cast<double>(s.n[i])) << f;
        EXPECT_NEAR(row.stats[c + 3], s.sum[i], 1e-7 * std::max(1.0, std::fabs(s.sum[i]))) << f;
      }
    }
  }

  struct KeptBucket {
    int level = 0;
    std::int64_t bucket = 0;
    std::int64_t records = 0;
    std::vector<double> stats;  // min, max, n and sum of each field
  };

  // The type's bucket rows as the archive keeps them, by level and bucket:
  // PostgreSQL's columns, SQLite's stats column read as the little-endian
  // doubles it is documented to hold.
  std::vector<KeptBucket> keptBuckets(telemetry::BeaconType type, int fields) {
    const bool sqlite = scratch_.backend() == Backend::Sqlite;
    std::string sql = "SELECT level, bucket, records";
    if (sqlite) {
      sql += ", hex(stats)";
    } else {
      for (int f = 1; f <= fields; ++f) {
        const std::string n = std::to_string(f);
        sql += ", min_" + n + ", max_" + n + ", n_" + n + ", sum_" + n;
      }
    }
    std::vector<KeptBucket> kept;
    for (const auto& row :
         scratch_.query(sql + " FROM " + archive::trend_sql::bucketTable(type) + " ORDER BY level, bucket")) {
      KeptBucket bucket{std::stoi(row[0]), std::stoll(row[1]), std::stoll(row[2]), {}};
      if (sqlite) {
        const std::string& hex = row[3];
        EXPECT_EQ(hex.size(), static_cast<std::size_t>(fields) * 4 * 16);
        for (std::size_t at = 0; at + 16 <= hex.size(); at += 16) {
          std::uint64_t bits = 0;
          for (int byte = 0; byte < 8; ++byte) {
            bits |= std::stoull(hex.substr(at + 2 * static_cast<std::size_t>(byte), 2), nullptr, 16) << (8 * byte);
          }
          bucket.stats.push_back(std::bit_cast<double>(bits));
        }
      } else {
        for (std::size_t c = 3; c < row.size(); ++c) bucket.stats.push_back(std::stod(row[c]));
      }
      kept.push_back(std::move(bucket));
    }
    return kept;
  }

  ScratchArchive scratch_;
  tools::PassOptions options_;
  std::unique_ptr<archive::Archive> archive_;
  std::int64_t t0_ = 0;
  std::int64_t t1_ = 0;
  std::vector<Heard> heard_;
  std::map<int, tools::GeneratedBeacon> plans_;
};

const telemetry::BeaconType kObc(1);
const telemetry::BeaconType kSecondType = telemetry::kBeaconTypes[5];

TEST_P(TrendTest, KeptBucketsEqualABruteForceReductionAfterEveryIngest) {
  for (int step = 0; step < 3; ++step) {
    SCOPED_TRACE(step);
    if (step == 0) ingest("alpha", alphaPasses());
    if (step == 1) ingest("beta", betaPass());
    if (step == 2) ingest(kGamma, gammaMoves());  // two beacons move to other buckets
    expectBucketsAsBruteForce(kObc);
    expectBucketsAsBruteForce(kSecondType);
  }
  // The same file again changes nothing.
  ingest(kGamma, gammaMoves());
  expectBucketsAsBruteForce(kObc);
}

// Stations ingesting at once, each on its connection (PostgreSQL runs them
// side by side): whichever commits first, every beacon counts once, at its
// earliest reception.
TEST_P(TrendTest, IngestsAtOnceKeepTheBucketsOfEveryBeacon) {
  // alpha and delta hear different beacons of the same minutes: their
  // ingests share no frame that would make one wait for the other.
  std::vector<Heard> alpha;
  std::vector<Heard> delta;
  for (Heard h : alphaPasses()) {
    if (h.beacon % 2 == 0) {
      alpha.push_back(h);
    } else {
      h.station = "delta";
      delta.push_back(h);
    }
  }
  const std::vector<std::pair<std::string, std::vector<Heard>>> stations = {
      {"alpha", alpha}, {"delta", delta}, {"beta", betaPass()}, {kGamma, gammaMoves()}};
  std::vector<Bytes> files;
  for (const auto& [station, heard] : stations) files.push_back(fileOf(heard));
  std::vector<std::string> failures(stations.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < stations.size(); ++i) {
    threads.emplace_back([&, i] {
      try {
        auto archive = archive::openArchive(scratch_.location());
        if (!archive::ingestBytes(*archive, files[i], stations[i].first + ".kss", stations[i].first).committed) {
          failures[i] = "not committed";
        }
      } catch (const std::exception& error) {
        failures[i] = error.what();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t i = 0; i < stations.size(); ++i) {
    EXPECT_EQ(failures[i], "") << stations[i].first;
    heard_.insert(heard_.end(), stations[i].second.begin(), stations[i].second.end());
  }
  expectBucketsAsBruteForce(kObc);
  expectBucketsAsBruteForce(kSecondType);
}

// Version 5 kept no reductions; version 6 kept them on SQLite in a column per
// reduction (PostgreSQL still does). Either way the migrated archive holds
// the buckets of what it stores, and later ingests keep them.
class TrendMigrationTest : public TrendTest {
 protected:
  void expectMigratedFrom(int version) {
    const bool sqlite = scratch_.backend() == Backend::Sqlite;
    ingest("alpha", alphaPasses());
    ingest("beta", betaPass());
    ingest(kGamma, gammaMoves());
    archive_.reset();
    if (version == 5) {
      scratch_.query("DROP TABLE trend_counted");
      for (const telemetry::BeaconType type : telemetry::kBeaconTypes) {
        scratch_.query("DROP TABLE " + archive::trend_sql::bucketTable(type));
      }
    } else if (sqlite) {
      // Version 6's tables, holding a bucket the migration must not keep.
      for (const telemetry::BeaconType type : telemetry::kBeaconTypes) {
        const std::string table = archive::trend_sql::bucketTable(type);
        std::string columns = "level INTEGER NOT NULL, bucket INTEGER NOT NULL, records INTEGER NOT NULL";
        std::string row = "0, 60, 7";
        for (std::size_t i = 1; i <= archive::valueColumns(type).size(); ++i) {
          const std::string n = std::to_string(i);
          columns += ", min_" + n + " REAL, max_" + n + " REAL, n_" + n + " INTEGER NOT NULL, sum_" + n + " REAL";
          row += ", 1, 2, 7, 10";
        }
        scratch_.query("DROP TABLE " + table);
        scratch_.query("CREATE TABLE " + table + " (" + columns + ", PRIMARY KEY (level, bucket))");
        scratch_.query("INSERT INTO " + table + " VALUES (" + row + ")");
      }
    }
    scratch_.query("UPDATE schema_version SET version = " + std::to_string(version));
    {
      // A reader migrates nothing: a trend of the reductions it lacks is
      // refused by name, not read from tables of another form.
      const auto reader = archive::openExistingArchive(scratch_.location());
      archive::TrendQuery query;
      query.type = kObc;
      query.fields = {0};
      query.from = t0_ - 86400;
      query.toExclusive = t1_ + 86400;
      query.pixels = 100;
      query.recordLimit = 0;
      const bool kept = !sqlite && version >= archive::kFirstTrendVersion;
      try {
        EXPECT_GT(archive::reduceTrend(*reader, query).total, 0);
        EXPECT_TRUE(kept);
      } catch (const archive::ArchiveError& e) {
        EXPECT_FALSE(kept) << e.what();
        EXPECT_NE(std::string(e.what()).find(archive::olderTrendsMessage()), std::string::npos) << e.what();
      }
    }
    archive_ = archive::openArchive(scratch_.location());
    EXPECT_EQ(scratch_.value("SELECT max(version) FROM schema_version"), std::to_string(archive::kSchemaVersion));
    expectBucketsAsBruteForce(kObc);
    expectBucketsAsBruteForce(kSecondType);
    ingest("delta", {{"delta", 22, t0_ - 86400}});
    expectBucketsAsBruteForce(kObc);
  }
};

TEST_P(TrendMigrationTest, FromAnArchiveWithoutBuckets) { expectMigratedFrom(5); }
TEST_P(TrendMigrationTest, FromTheBucketsOfTheVersionBefore) { expectMigratedFrom(6); }

// The buckets name the value columns: decoding an archive again under another
// layout makes them again from the new values.
TEST_P(TrendTest, AnArchiveDecodedAgainUnderAnotherLayoutGetsItsBucketsAgain) {
  ingest("alpha", alphaPasses());
  ingest(kGamma, gammaMoves());
  archive_.reset();
  const std::string last = archive::valueColumns(kObc).back();
  scratch_.query("ALTER TABLE beacon_obc DROP COLUMN " + archive::quotedName(last));
  scratch_.query("UPDATE archive_layout SET fingerprint = 'another layout'");
  scratch_.query("UPDATE " + archive::trend_sql::bucketTable(kObc) + " SET records = records + 1");
  archive_ = archive::openArchive(scratch_.location());
  expectBucketsAsBruteForce(kObc);
  expectBucketsAsBruteForce(kSecondType);
}

TEST_P(TrendTest, ReduceTrendEqualsABruteForceReductionOverATableOfSpans) {
  ingest("alpha", alphaPasses());
  ingest("beta", betaPass());
  ingest(kGamma, gammaMoves());
  const int n = static_cast<int>(archive::valueColumns(kObc).size());
  const std::vector<int> vector3 = {0, n / 2, n - 1};
  struct Case {
    const char* name;
    std::int64_t from;
    std::int64_t to;
    int pixels;
    std::vector<int> fields;
    std::optional<std::string> station;
    std::int64_t recordLimit;
    archive::TrendSource source;
  };
  using archive::TrendSource;
  const std::int64_t hour = floorTo(t0_, 3600) + 3600;  // the hour the first pass crosses into
  const std::vector<Case> cases = {
      {"empty", t0_ - 10 * 86400, t0_ - 9 * 86400, 100, {0}, {}, 2000, TrendSource::Records},
      {"one record", t0_ + 5, t0_ + 6, 100, {0}, {}, 2000, TrendSource::Records},
      {"records of a pass", t0_ - 60, t0_ + 600, 500, vector3, {}, 2000, TrendSource::Records},
      {"minutes across bucket edges", t0_ + 37, t0_ + 37 + 540, 9, {0}, {}, 10, TrendSource::Buckets},
      {"minutes, a 3-vector", hour - 180, hour + 240, 7, vector3, {}, 10, TrendSource::Buckets},
      {"hours across the hour edge", t0_ - 3 * 3600 - 17, t0_ + 5 * 3600, 4, vector3, {}, 10, TrendSource::Buckets},
      {"hours across a gap", t0_ - 86400, t1_ + 86400, 50, {1}, {}, 10, TrendSource::Buckets},
      {"days across a gap", t0_ - 86400, t1_ + 86400, 2, vector3, {}, 10, TrendSource::Buckets},
      {"narrow, from the values", t0_, t0_ + 600, 100, vector3, {}, 10, TrendSource::Values},
      {"one station only", t0_ - 3600, t0_ + 3600, 30, {0}, "beta", 10, TrendSource::Values},
      {"one station, a 3-vector", t0_ - 86400, t1_ + 86400, 2, vector3, "alpha", 10, TrendSource::Values},
      {"one station's records", t0_ - 86400 * 10, t1_ + 86400, 100, {0}, kGamma, 2000, TrendSource::Records},
      {"where a new beacon counts", t1_ + 5000 - 7200, t1_ + 5000 + 1, 10, {0}, {}, 2000, TrendSource::Records},
      {"where a beacon moved to", t0_ - 7200 - 30, t0_ - 7200 + 30, 10, {0}, {}, 2000, TrendSource::Records},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    archive::TrendQuery query;
    query.type = kObc;
    query.fields = c.fields;
    query.from = c.from;
    query.toExclusive = c.to;
    query.pixels = c.pixels;
    query.station = c.station;
    query.recordLimit = c.recordLimit;
    const archive::Trend trend = archive::reduceTrend(*archive_, query);
    ASSERT_EQ(trend.source, c.source);

    std::vector<Beacon> inSpan;
    for (const Beacon& b : counted(kObc, c.station)) {
      if (b.instant >= c.from && b.instant < c.to) inSpan.push_back(b);
    }
    EXPECT_EQ(trend.total, static_cast<std::int64_t>(inSpan.size()));
    if (c.source == TrendSource::Records) {
      ASSERT_EQ(trend.records.size(), inSpan.size());
      for (std::size_t i = 0; i < inSpan.size(); ++i) {
        const archive::TrendRecord& record = trend.records[i];
        EXPECT_EQ(record.instant, inSpan[i].instant);
        for (std::size_t f = 0; f < c.fields.size(); ++f) {
          EXPECT_EQ(record.values[f], value(inSpan[i].beacon, kObc, c.fields[f]));
        }
        // The id reads the whole record of that very reception.
        const auto whole = archive::fetchRecord(*archive_, kObc, record.id);
        ASSERT_TRUE(whole);
        EXPECT_EQ(whole->rxInstant, inSpan[i].instant);
        EXPECT_EQ(whole->record.values[static_cast<std::size_t>(c.fields[0])],
                  value(inSpan[i].beacon, kObc, c.fields[0]));
        if (c.station) {
          EXPECT_EQ(whole->station, *c.station);
        }
      }
      continue;
    }
    EXPECT_TRUE(trend.records.empty());
    // A record counts in the pixel of its bucket's start where buckets are
    // read (inside the span's whole buckets), of its instant elsewhere.
    const std::int64_t w = trend.bucketSeconds;
    const std::int64_t span = c.to - c.from;
    const auto firstWhole = w != 0 ? -floorTo(-c.from, w) : 0;
    const auto lastWhole = w != 0 ? floorTo(c.to, w) : 0;
    std::map<int, archive::TrendPixel> expected;
    std::map<int, int> only;
    for (const Beacon& b : inSpan) {
      std::int64_t at = b.instant;
      if (w != 0 && at >= firstWhole && at < lastWhole) at = floorTo(at, w);
      const int pixel = static_cast<int>((at - c.from) * c.pixels / span);
      auto [it, added] = expected.try_emplace(pixel);
      archive::TrendPixel& p = it->second;
      if (added) {
        p.pixel = pixel;
        p.min.fill(INFINITY);
        p.max.fill(-INFINITY);
      }
      ++p.count;
      only[pixel] = b.beacon;
      for (std::size_t f = 0; f < c.fields.size(); ++f) {
        p.min[f] = std::min(p.min[f], value(b.beacon, kObc, c.fields[f]));
        p.max[f] = std::max(p.max[f], value(b.beacon, kObc, c.fields[f]));
      }
    }
    ASSERT_EQ(trend.pixels.size(), expected.size());
    for (const archive::TrendPixel& pixel : trend.pixels) {
      SCOPED_TRACE(pixel.pixel);
      ASSERT_TRUE(expected.count(pixel.pixel));
      const archive::TrendPixel& e = expected[pixel.pixel];
      EXPECT_EQ(pixel.count, e.count);
      EXPECT_EQ(pixel.start, c.from + (pixel.pixel * span + c.pixels - 1) / c.pixels);
      for (std::size_t f = 0; f < c.fields.size(); ++f) {
        EXPECT_TRUE(near(pixel.min[f], e.min[f])) << pixel.min[f] << " " << e.min[f];
        EXPECT_TRUE(near(pixel.max[f], e.max[f])) << pixel.max[f] << " " << e.max[f];
      }
      // A pixel of one record names it.
      ASSERT_EQ(pixel.record.has_value(), pixel.count == 1);
      if (pixel.record) {
        EXPECT_EQ(pixel.record->values[0], value(only[pixel.pixel], kObc, c.fields[0]));
        const auto whole = archive::fetchRecord(*archive_, kObc, pixel.record->id);
        ASSERT_TRUE(whole);
        EXPECT_EQ(whole->rxInstant, pixel.record->instant);
      }
    }
  }
}

TEST_P(TrendTest, AQueryThatCannotBeAnsweredIsRefusedAndAnUnknownRecordIsNone) {
  ingest("alpha", {{"alpha", 0, t0_}});
  const int fields = static_cast<int>(archive::valueColumns(kObc).size());
  struct Case {
    const char* name;
    std::vector<int> fields;
    std::int64_t from;
    std::int64_t to;
    int pixels;
  };
  for (const Case& c : {Case{"no field", {}, 0, 10, 10}, Case{"four fields", {0, 1, 2, 3}, 0, 10, 10},
                        Case{"a field beyond the type's", {fields}, 0, 10, 10}, Case{"a negative field", {-1}, 0, 10, 10},
                        Case{"an empty span", {0}, 10, 10, 10}, Case{"no pixels", {0}, 0, 10, 0}}) {
    SCOPED_TRACE(c.name);
    archive::TrendQuery query;
    query.type = kObc;
    query.fields = c.fields;
    query.from = c.from;
    query.toExclusive = c.to;
    query.pixels = c.pixels;
    EXPECT_THROW(archive::reduceTrend(*archive_, query), std::invalid_argument);
  }
  EXPECT_FALSE(archive::fetchRecord(*archive_, kObc, 999999));
  EXPECT_FALSE(archive::fetchRecord(*archive_, kSecondType, 1));  // reception 1 is of OBC
  EXPECT_TRUE(archive::fetchRecord(*archive_, kObc, 1));
}

INSTANTIATE_TEST_SUITE_P(Backends, TrendTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         test_support::backendName);
INSTANTIATE_TEST_SUITE_P(Backends, TrendMigrationTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         test_support::backendName);

}  // namespace

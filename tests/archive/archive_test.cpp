// The storage layer on both back ends: what is stored, once, in which order it
// comes back, and the rules that name columns, times and locations.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive.h"
#include "archive/archive_io.h"
#include "archive/frame_ingest.h"
#include "archive/schema.h"
#include "archive/trend_schema.h"
#include "archive/sqlite_archive.h"
#include "telemetry/field_names.h"
#include "archive/archive_test_support.h"
#include "input/kiss_import.h"
#include "support/kiss_frames.h"
#include "telemetry/beacon_definitions.h"
#include "tools/pass_generator.h"

namespace {

using namespace vornal;
using archive::ArchivedRecord;
using test_support::Backend;
using test_support::Bytes;
using test_support::ScratchArchive;

// A type-1 frame of full length whose first field (byte 17, "Power Flash")
// holds the marker, so records can be told apart after a round trip.
Bytes obcFrame(std::uint8_t marker) {
  Bytes frame = test_support::dataFrame(1, static_cast<std::size_t>(telemetry::endByte(telemetry::BeaconType(1))) + 1);
  frame[17] = marker;
  return frame;
}

Bytes kiss(const std::vector<Bytes>& frames) {
  Bytes out = {input::kFend};
  for (const Bytes& frame : frames) tools::appendKissFrame(out, frame);
  return out;
}

Bytes timestamp(std::string_view text) { return tools::encodeTimestampFrame(text); }

class ArchiveTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (!scratch_.skipReason().empty()) GTEST_SKIP() << scratch_.skipReason();
    archive_ = archive::openArchive(scratch_.location());
  }

  std::string file(const std::string& name, const Bytes& bytes) {
    const std::string path = scratch_.folder().file(name);
    test_support::writeFile(path, bytes);
    return path;
  }

  archive::IngestReport ingest(const std::vector<std::string>& files, const std::string& station) {
    return archive::ingestFiles(*archive_, files, station);
  }

  std::vector<ArchivedRecord> exported(archive::ExportQuery query) {
    std::vector<ArchivedRecord> records;
    archive_->exportRecords(query, [&records](const ArchivedRecord& r) { records.push_back(r); });
    return records;
  }

  // Markers (first value) of the exported type-1 records, in order.
  std::vector<int> markers(const archive::ExportQuery& query) {
    std::vector<int> out;
    for (const auto& record : exported(query)) out.push_back(static_cast<int>(record.record.values[0]));
    return out;
  }

  ScratchArchive scratch_{GetParam()};
  std::unique_ptr<archive::Archive> archive_;
};

TEST_P(ArchiveTest, EachBeaconIsStoredOnceWithOneReceptionPerStationAndTime) {
  const std::string pass = "examples/sample-pass.kss";
  const auto first = ingest({pass}, "alpha");
  ASSERT_TRUE(first.committed);
  for (std::size_t slot = 0; slot < telemetry::kBeaconTypes.size(); ++slot) {
    EXPECT_EQ(first.counts.added[slot], 20) << telemetry::kBeaconTypes[slot];
    EXPECT_EQ(first.counts.present[slot], 0);
  }
  EXPECT_EQ(first.counts.receptionsAdded, 220);

  const auto again = ingest({pass}, "alpha");
  const auto otherStation = ingest({pass}, "beta");
  for (std::size_t slot = 0; slot < telemetry::kBeaconTypes.size(); ++slot) {
    EXPECT_EQ(again.counts.added[slot], 0);
    EXPECT_EQ(again.counts.present[slot], 20);
    EXPECT_EQ(otherStation.counts.added[slot], 0);
  }
  EXPECT_EQ(again.counts.receptionsAdded, 0);
  EXPECT_EQ(otherStation.counts.receptionsAdded, 220);
  EXPECT_EQ(scratch_.value("SELECT count(*) FROM frames"), "220");
  EXPECT_EQ(scratch_.value("SELECT count(*) FROM receptions"), "440");
  EXPECT_EQ(scratch_.value("SELECT count(*) FROM beacon_obc"), "20");

  const archive::ArchiveInfo info = archive_->info();
  ASSERT_EQ(info.types.size(), telemetry::kBeaconTypes.size());
  EXPECT_GT(info.sizeBytes, 0);
  const archive::TypeInfo& obc = info.types[0];
  EXPECT_EQ(obc.type, telemetry::BeaconType(1));
  EXPECT_EQ(obc.frames, 20);
  ASSERT_EQ(obc.stations.size(), 2u);
  EXPECT_EQ(obc.stations[0].station, "alpha");
  EXPECT_EQ(obc.stations[1].station, "beta");
  EXPECT_EQ(obc.stations[1].receptions, 20);
  // The first and the last reception time of the pass's type-1 beacons.
  const auto records = exported({telemetry::BeaconType(1), {}, {}, std::string("beta")});
  ASSERT_EQ(records.size(), 20u);
  EXPECT_EQ(obc.stations[1].first, archive::parseUtcTime(records.front().record.rxTimestamp));
  EXPECT_EQ(obc.stations[1].last, archive::parseUtcTime(records.back().record.rxTimestamp));
}

TEST_P(ArchiveTest, StoresTheBytesTheDecoderReadAndKeepsEveryFrameBeyondAThousand) {
  const int lastByte = telemetry::endByte(telemetry::BeaconType(2));
  const Bytes longFrame = test_support::dataFrame(2, static_cast<std::size_t>(lastByte) + 11);
  Bytes shortFrame = test_support::dataFrame(2, 30);
  shortFrame[17] = 0x7A;
  tools::PassOptions options;
  options.countPerType = 1001;
  Bytes bytes = tools::generatePass(options);
  const Bytes tail = kiss({longFrame, shortFrame});
  bytes.insert(bytes.end(), tail.begin() + 1, tail.end());
  const auto report = ingest({file("big.kss", bytes)}, "alpha");
  ASSERT_TRUE(report.committed);
  EXPECT_EQ(report.counts.added[0], 1001);
  EXPECT_EQ(report.counts.added[1], 1003);
  EXPECT_EQ(exported({telemetry::BeaconType(26), {}, {}, {}}).size(), 1001u);

  // The short frame is stored with the long one's bytes behind its own, up to
  // the type's last byte, and its true length.
  Bytes expected(longFrame.begin(), longFrame.begin() + lastByte + 1);
  std::copy(shortFrame.begin(), shortFrame.end(), expected.begin());
  const auto rows = scratch_.query("SELECT " + scratch_.hexOf("bytes") +
                                   ", length FROM frames WHERE beacon_type = 2 AND length = 30");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], [&] {
    std::string hex;
    for (std::uint8_t b : expected) hex += input::byteToHex(b);
    return hex;
  }());

  // Decoding the stored bytes again gives the stored values.
  telemetry::FrameBuffer frame;
  frame.load(expected);
  telemetry::RecordStore store(1);
  telemetry::decodeBeacon(*telemetry::beaconDefinition(telemetry::BeaconType(2)), frame, "", store);
  const telemetry::RecordView redecoded = *store.recordAt(telemetry::BeaconType(2), telemetry::RecordPosition(1));
  const auto records = exported({telemetry::BeaconType(2), {}, {}, {}});
  const bool found = std::any_of(records.begin(), records.end(), [&](const ArchivedRecord& r) {
    return std::equal(r.record.values.begin(), r.record.values.end(), redecoded.values().begin(),
                      redecoded.values().end()) &&
           r.record.obcTime == redecoded.obcTime();
  });
  EXPECT_TRUE(found);
}

TEST_P(ArchiveTest, ExportAndItsCountFollowReceptionTimeThenIngestionAndTheWindow) {
  // Ingested first: a frame before any timestamp, one at 10:00:05, one after a
  // time that does not parse. Then: 10:00:01 and another at 10:00:05.
  const std::string first = file("a.kss", kiss({obcFrame(1), timestamp("2026-04-17 10:00:05"), obcFrame(2),
                                                 timestamp("not a time"), obcFrame(3)}));
  const std::string second = file("b.kss", kiss({timestamp("2026-04-17 10:00:01"), obcFrame(4),
                                                  timestamp("2026-04-17 10:00:05"), obcFrame(5)}));
  ASSERT_TRUE(ingest({first}, "alpha").committed);
  ASSERT_TRUE(ingest({second}, "beta").committed);

  const auto at = [](const char* text) { return archive::parseUtcTime(text); };
  struct Case {
    telemetry::BeaconType type;
    std::optional<std::int64_t> from;
    std::optional<std::int64_t> toExclusive;
    const char* station;  // nullptr: every station
    std::vector<int> markers;
  };
  const Case cases[] = {
      {telemetry::BeaconType(1), {}, {}, nullptr, {1, 3, 4, 2, 5}},
      {telemetry::BeaconType(1), at("2026-04-17 10:00:02"), at("2026-04-17 10:00:06"), nullptr, {2, 5}},
      {telemetry::BeaconType(1), at("2026-04-17 10:00:01"), {}, nullptr, {4, 2, 5}},
      {telemetry::BeaconType(1), {}, at("2026-04-17 10:00:05"), nullptr, {4}},
      {telemetry::BeaconType(1), {}, {}, "alpha", {1, 3, 2}},
      {telemetry::BeaconType(2), {}, {}, nullptr, {}},
  };
  for (const Case& c : cases) {
    archive::ExportQuery query{c.type, c.from, c.toExclusive, {}};
    if (c.station != nullptr) query.station = c.station;
    EXPECT_EQ(markers(query), c.markers) << (c.station != nullptr ? c.station : "");
    // The count sizes a window's store before its records are read.
    EXPECT_EQ(archive_->countRecords(query), static_cast<std::int64_t>(c.markers.size()))
        << (c.station != nullptr ? c.station : "");
  }

  const auto records = exported({telemetry::BeaconType(1), {}, {}, {}});
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[0].record.rxTimestamp, "");
  EXPECT_EQ(records[1].record.rxTimestamp, "not a time");
  EXPECT_FALSE(records[1].rxInstant);
  EXPECT_EQ(records[2].station, "beta");
  EXPECT_EQ(records[2].rxInstant, at("2026-04-17 10:00:01"));
}

// Two stations' receptions of six beacons: each counts once, at its earliest
// reception over the stations asked for, and in the window that holds it.
TEST_P(ArchiveTest, EachBeaconCountsOnceAtItsEarliestReceptionBeforeTheWindow) {
  // 1: alpha 10:00, beta 10:05. 2: both 10:10 (beta ingested first). 3: alpha
  // without a time, beta 10:20. 4: alpha without a time only. 5: beta 23:59:59,
  // alpha just after midnight. 6: alpha 10:30 and again 10:40.
  const std::string beta = file("beta.kss", kiss({timestamp("2026-04-17 10:05:00"), obcFrame(1),
                                                  timestamp("2026-04-17 10:10:00"), obcFrame(2),
                                                  timestamp("2026-04-17 10:20:00"), obcFrame(3),
                                                  timestamp("2026-04-17 23:59:59"), obcFrame(5)}));
  const std::string alpha = file("alpha.kss", kiss({obcFrame(4), obcFrame(3), timestamp("2026-04-17 10:00:00"),
                                                    obcFrame(1), timestamp("2026-04-17 10:10:00"), obcFrame(2),
                                                    timestamp("2026-04-17 10:30:00"), obcFrame(6),
                                                    timestamp("2026-04-17 10:40:00"), obcFrame(6),
                                                    timestamp("2026-04-18 00:00:10"), obcFrame(5)}));
  ASSERT_TRUE(ingest({beta}, "beta").committed);
  ASSERT_TRUE(ingest({alpha}, "alpha").committed);

  const auto at = [](const char* text) { return archive::parseUtcTime(text); };
  const telemetry::BeaconType obc(1);
  struct Case {
    const char* name;
    std::optional<std::int64_t> from;
    std::optional<std::int64_t> toExclusive;
    std::optional<std::string> station;
    bool eachReception;
    std::vector<int> markers;
    std::vector<std::string> stations;  // empty: not checked
  };
  const Case cases[] = {
      {"every station", {}, {}, {}, false, {4, 1, 2, 3, 6, 5}, {"alpha", "alpha", "beta", "beta", "alpha", "beta"}},
      {"alpha", {}, {}, "alpha", false, {4, 3, 1, 2, 6, 5}, {}},
      {"beta", {}, {}, "beta", false, {1, 2, 3, 5}, {}},
      {"first day", at("2026-04-17 00:00:00"), at("2026-04-18 00:00:00"), {}, false, {1, 2, 3, 6, 5}, {}},
      {"second day", at("2026-04-18 00:00:00"), at("2026-04-19 00:00:00"), {}, false, {}, {}},
      {"second day, alpha", at("2026-04-18 00:00:00"), at("2026-04-19 00:00:00"), "alpha", false, {5}, {}},
      {"heard before the window", at("2026-04-17 10:01:00"), at("2026-04-17 10:35:00"), {}, false, {2, 3, 6},
       {"beta", "beta", "alpha"}},
      {"heard again in the window", at("2026-04-17 10:35:00"), {}, {}, false, {5}, {}},
      {"up to a time", {}, at("2026-04-17 10:06:00"), {}, false, {1}, {}},
      {"each reception", {}, {}, {}, true, {4, 3, 1, 1, 2, 2, 3, 6, 6, 5, 5}, {}},
      {"each reception in a window", at("2026-04-17 10:01:00"), at("2026-04-17 10:35:00"), {}, true,
       {1, 2, 2, 3, 6}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const archive::ExportQuery query{obc, c.from, c.toExclusive, c.station, c.eachReception};
    const auto records = exported(query);
    std::vector<int> got;
    std::vector<std::string> stations;
    for (const auto& record : records) {
      got.push_back(static_cast<int>(record.record.values[0]));
      stations.push_back(record.station);
    }
    EXPECT_EQ(got, c.markers);
    if (!c.stations.empty()) {
      EXPECT_EQ(stations, c.stations);
    }
    // The count sizes what takes the rows: every reception of the window.
    archive::ExportQuery every = query;
    every.eachReception = true;
    EXPECT_EQ(archive_->countRecords(query), static_cast<std::int64_t>(exported(every).size()));
  }

  // Windows an hour long, one after the other over both days, hold every
  // beacon with a time exactly once, whichever station is asked for.
  for (const std::optional<std::string>& station : {std::optional<std::string>(), std::optional<std::string>("alpha")}) {
    std::vector<int> seen;
    for (std::int64_t start = *at("2026-04-17 00:00:00"); start < *at("2026-04-19 00:00:00"); start += 3600) {
      for (const int marker : markers({obc, start, start + 3600, station})) seen.push_back(marker);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (station ? std::vector<int>{1, 2, 5, 6} : std::vector<int>{1, 2, 3, 5, 6}))
        << station.value_or("every station");
  }
}

// One calendar for the import and the archive: a line whose time the calendar
// does not have is skipped with the reason, so no reception is kept that a
// window covering it would leave out.
TEST_P(ArchiveTest, ATimeTheCalendarDoesNotHaveIsSkippedNotStored) {
  const auto line = [](const char* time, std::uint8_t marker) {
    const Bytes frame = obcFrame(marker);
    std::string text = std::string(time) + "|";
    for (std::size_t i = 1; i < frame.size(); ++i) text += input::byteToHex(frame[i]);
    return text + "\n";
  };
  const std::string text = line("2026-02-28 10:00:00", 1) + line("2026-02-31 10:00:00", 2) +
                           line("2026-03-01 10:00:00", 3);
  const auto report = ingest({file("network.txt", Bytes(text.begin(), text.end()))}, "alpha");
  ASSERT_TRUE(report.committed);
  ASSERT_EQ(report.skippedLines.size(), 1u);
  EXPECT_NE(report.skippedLines[0].find("at line 2 (2026-02-31 10:00:00 is no time of the calendar)"),
            std::string::npos)
      << report.skippedLines[0];
  EXPECT_EQ(report.counts.added[0], 2);
  const auto at = [](const char* text) { return archive::parseUtcTime(text); };
  const telemetry::BeaconType obc(1);
  EXPECT_EQ(markers({obc, {}, {}, {}}), (std::vector<int>{1, 3}));
  EXPECT_EQ(markers({obc, at("2026-02-01 00:00:00"), at("2026-04-01 00:00:00"), {}}), (std::vector<int>{1, 3}));
}

TEST_P(ArchiveTest, AnIngestWithAFileThatCannotBeReadAddsNothing) {
  const std::string good = file("good.kss", kiss({timestamp("2026-04-17 10:00:01"), obcFrame(1)}));
  const auto report = ingest({good, scratch_.folder().file("missing.kss")}, "alpha");
  EXPECT_FALSE(report.committed);
  ASSERT_EQ(report.fileErrors.size(), 1u);
  EXPECT_NE(report.fileErrors[0].find("missing.kss could not be read"), std::string::npos);
  EXPECT_EQ(scratch_.value("SELECT count(*) FROM frames"), "0");
  EXPECT_EQ(scratch_.value("SELECT count(*) FROM receptions"), "0");
  // The archive is usable afterwards, and the rows the failed ingest still had
  // waiting went with it.
  EXPECT_TRUE(ingest({good}, "alpha").committed);
  EXPECT_EQ(scratch_.value("SELECT count(*) FROM frames"), "1");
  EXPECT_EQ(scratch_.value("SELECT count(*) FROM receptions"), "1");
  EXPECT_EQ(markers({telemetry::BeaconType(1), {}, {}, {}}), std::vector<int>{1});
}

TEST_P(ArchiveTest, EachReceptionNamesTheFileOfItsIngestItCameFrom) {
  // More frames than are written at once, so that some wait while the next file begins.
  std::vector<Bytes> first;
  for (int marker = 0; marker < 40; ++marker) first.push_back(obcFrame(static_cast<std::uint8_t>(marker)));
  const std::string a = file("a.kss", kiss(first));
  const std::string b = file("b.kss", kiss({timestamp("2026-04-17 10:00:01"), obcFrame(40), obcFrame(0)}));
  const auto report = ingest({a, b}, "alpha");
  ASSERT_TRUE(report.committed);
  EXPECT_EQ(report.counts.added[0], 41);
  EXPECT_EQ(report.counts.present[0], 1);
  EXPECT_EQ(report.counts.receptionsAdded, 42);
  const auto rows = scratch_.query("SELECT " + scratch_.nameText("source") +
                                   ", count(*) FROM receptions GROUP BY source ORDER BY min(id)");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{a, "40"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{b, "2"}));
  EXPECT_EQ(markers({telemetry::BeaconType(1), {}, {}, {}, true}).size(), 42u);
  // Frame 0 counts once, at the reception that has a time.
  EXPECT_EQ(markers({telemetry::BeaconType(1), {}, {}, {}}).size(), 41u);
}

TEST_P(ArchiveTest, AFrameRepeatedInAnIngestIsOneFrameWithOneReceptionPerTime) {
  // Repeats next to each other, at a later time, and after more frames than an
  // ingest remembers as recent; the first file's reception keeps its source.
  std::vector<Bytes> frames = {timestamp("2026-04-17 10:00:01"), obcFrame(1), obcFrame(1), obcFrame(1),
                               obcFrame(2), obcFrame(1), timestamp("2026-04-17 10:00:02"), obcFrame(1),
                               obcFrame(2)};
  for (int marker = 3; marker < 43; ++marker) frames.push_back(obcFrame(static_cast<std::uint8_t>(marker)));
  frames.push_back(obcFrame(1));
  frames.push_back(obcFrame(2));
  const std::string a = file("a.kss", kiss(frames));
  const std::string b = file("b.kss", kiss({obcFrame(1), obcFrame(1), timestamp("2026-04-17 10:00:03"),
                                            obcFrame(1), obcFrame(1)}));
  const auto report = ingest({a, b}, "alpha");
  ASSERT_TRUE(report.committed);
  EXPECT_EQ(report.counts.added[0], 42);
  EXPECT_EQ(report.counts.present[0], 7 + 4);
  EXPECT_EQ(report.counts.receptionsAdded, 44 + 1);
  const auto rows = scratch_.query("SELECT " + scratch_.nameText("source") +
                                   ", count(*) FROM receptions GROUP BY source ORDER BY min(id)");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{a, "44"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{b, "1"}));
  EXPECT_EQ(scratch_.value("SELECT count(*) FROM frames"), "42");

  // Another ingest of the same frames finds them all, whatever the first remembered.
  const auto again = ingest({a, b}, "alpha");
  ASSERT_TRUE(again.committed);
  EXPECT_EQ(again.counts.added[0], 0);
  EXPECT_EQ(again.counts.present[0], 53);
  EXPECT_EQ(again.counts.receptionsAdded, 0);
}

TEST_P(ArchiveTest, FramesAddedLiveKeepOneFramePerBytesAndEachReceptionOnce) {
  // A live reception's repeats in one commit, then again in the next: a frame
  // sent again is stored once, with the values of its bytes.
  const Bytes stream = kiss({timestamp("2026-04-17 10:00:01"), obcFrame(1), obcFrame(1), obcFrame(2), obcFrame(1),
                             timestamp("2026-04-17 10:00:02"), obcFrame(2), obcFrame(1)});
  archive::FrameIngest live(*archive_, "alpha", "live");
  telemetry::RecordStore store(telemetry::kRecordCapacity);
  input::KissImporter importer(store);
  importer.setDispatchHook([&live](const input::DispatchedFrame& frame) { live.add(frame); });
  importer.readKissBytes(stream);
  const archive::IngestCounts first = live.commit();
  EXPECT_EQ(first.added[0], 2);
  EXPECT_EQ(first.present[0], 4);
  EXPECT_EQ(first.receptionsAdded, 4);
  importer.readKissBytes(stream);
  const archive::IngestCounts second = live.commit();
  EXPECT_EQ(second.added[0], 0);
  EXPECT_EQ(second.present[0], 6);
  EXPECT_EQ(second.receptionsAdded, 0);
  EXPECT_EQ(markers({telemetry::BeaconType(1), {}, {}, {}, true}), (std::vector<int>{1, 2, 2, 1}));
  EXPECT_EQ(markers({telemetry::BeaconType(1), {}, {}, {}}), (std::vector<int>{1, 2}));
}

TEST_P(ArchiveTest, ValuesAreColumnsNamedFromTheCaptions) {
  const std::string pass = file("p.kss", kiss({timestamp("2026-04-17 10:00:01"), obcFrame(42)}));
  ASSERT_TRUE(ingest({pass}, "alpha").committed);
  EXPECT_EQ(std::stod(scratch_.value("SELECT power_flash FROM beacon_obc")), 42.0);
  EXPECT_EQ(scratch_.value("SELECT rx_instant FROM receptions"), std::to_string(*archive::parseUtcTime("2026-04-17 10:00:01")));
}

TEST_P(ArchiveTest, AnArchiveOfANewerSchemaIsRefused) {
  archive_.reset();
  scratch_.query("UPDATE schema_version SET version = 99");
  try {
    archive::openArchive(scratch_.location());
    FAIL() << "opened";
  } catch (const archive::ArchiveError& e) {
    EXPECT_NE(std::string(e.what()).find("archive schema version 99 is newer than this program supports (" +
                                         std::to_string(archive::kSchemaVersion) + ")"),
              std::string::npos)
        << e.what();
  }
}

TEST_P(ArchiveTest, AnArchiveOfAnOlderVersionIsMigratedKeepingEverything) {
  const bool sqlite = scratch_.backend() == Backend::Sqlite;
  // Each older version as it was created, from what the current one holds.
  const std::vector<std::string> sqliteFramesOfVersionTwo = {
      "CREATE TABLE frames_old (id INTEGER PRIMARY KEY, beacon_type INTEGER NOT NULL, bytes BLOB NOT NULL, "
      "length INTEGER NOT NULL, UNIQUE (beacon_type, bytes))",
      "INSERT INTO frames_old SELECT id, beacon_type, bytes, length FROM frames",
      "DROP TABLE frames",
      "ALTER TABLE frames_old RENAME TO frames",
      "CREATE INDEX frames_by_type ON frames (beacon_type)",
  };
  struct Case {
    int version;
    bool exportIndexOfVersionOne;  // it held the order only
  };
  // Up to version 4, PostgreSQL kept station and file names as text.
  const std::vector<std::string> postgresNamesAsText = {
      "ALTER TABLE receptions ALTER COLUMN station TYPE TEXT USING convert_from(station, 'UTF8'), "
      "ALTER COLUMN source TYPE TEXT USING convert_from(source, 'UTF8')"};
  for (const Case& c : {Case{4, false}, Case{3, false}, Case{2, false}, Case{1, true}}) {
    SCOPED_TRACE(c.version);
    archive_.reset();
    std::vector<std::string> tables = {"receptions", "frames"};
    for (const telemetry::BeaconType type : telemetry::kBeaconTypes) tables.push_back(archive::valueTable(type));
    for (const std::string& table : tables) scratch_.query("DELETE FROM " + table);
    archive_ = archive::openArchive(scratch_.location());
    const std::string pass = "examples/sample-pass.kss";
    ASSERT_TRUE(ingest({pass}, "alpha").committed);
    const auto before = exported({telemetry::BeaconType(1), {}, {}, {}});
    ASSERT_EQ(before.size(), 20u);
    archive_.reset();
    // Versions up to 3 kept no layout.
    if (c.version <= 3) scratch_.query("DROP TABLE archive_layout");
    if (sqlite && c.version <= 2) {
      for (const std::string& sql : sqliteFramesOfVersionTwo) scratch_.query(sql);
    }
    if (!sqlite) {
      for (const std::string& sql : postgresNamesAsText) scratch_.query(sql);
    }
    if (c.exportIndexOfVersionOne) {
      scratch_.query("DROP INDEX receptions_by_time");
      scratch_.query("CREATE INDEX receptions_by_time ON receptions (beacon_type, rx_instant, id)");
    }
    // Older versions kept no trend reductions.
    scratch_.query("DROP TABLE trend_counted");
    for (const telemetry::BeaconType type : telemetry::kBeaconTypes) {
      scratch_.query("DROP TABLE " + archive::trend_sql::bucketTable(type));
    }
    scratch_.query("UPDATE schema_version SET version = " + std::to_string(c.version));

    archive_ = archive::openArchive(scratch_.location());
    EXPECT_EQ(scratch_.value("SELECT max(version) FROM schema_version"), std::to_string(archive::kSchemaVersion));
    EXPECT_EQ(scratch_.value("SELECT fingerprint FROM archive_layout"), archive::currentLayoutFingerprint());
    EXPECT_EQ(scratch_.value(sqlite ? "SELECT count(*) FROM pragma_index_info('receptions_by_time')"
                                    : "SELECT indnatts FROM pg_index WHERE indexrelid = 'receptions_by_time'::regclass"),
              "6");
    if (sqlite) {
      EXPECT_EQ(scratch_.value("SELECT group_concat(name) FROM pragma_index_list('frames')"), "frames_by_digest");
    } else {
      EXPECT_EQ(scratch_.value("SELECT string_agg(data_type, ',' ORDER BY column_name) FROM "
                               "information_schema.columns WHERE table_name = 'receptions' AND "
                               "column_name IN ('station', 'source')"),
                "bytea,bytea");
    }
    const auto after = exported({telemetry::BeaconType(1), {}, {}, {}});
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
      EXPECT_EQ(after[i].station, before[i].station);
      EXPECT_EQ(after[i].record.rxTimestamp, before[i].record.rxTimestamp);
      EXPECT_EQ(after[i].record.values, before[i].record.values);
    }
    // Every migrated frame is found again, and a new one is added after them.
    const auto again = ingest({pass}, "alpha");
    ASSERT_TRUE(again.committed);
    EXPECT_EQ(again.counts.present[0], 20);
    EXPECT_EQ(again.counts.added[0], 0);
    EXPECT_EQ(again.counts.receptionsAdded, 0);
    const auto added = ingest({file("one.kss", kiss({obcFrame(0x42)}))}, "alpha");
    EXPECT_EQ(added.counts.added[0], 1);
    EXPECT_EQ(scratch_.value("SELECT count(*) FROM frames"), "221");
  }
}

// An archive written under another layout (here one whose OBC beacon lacked
// its last field, and whose values of another field were scaled otherwise) is
// decoded again from its frames when the program opens it: its values are
// then those of a fresh ingest, and nothing else changes.
TEST_P(ArchiveTest, AnArchiveOfAnotherLayoutIsDecodedAgainFromItsFrames) {
  EXPECT_EQ(scratch_.value("SELECT fingerprint FROM archive_layout"), archive::currentLayoutFingerprint());
  const std::string pass = "examples/sample-pass.kss";
  ASSERT_TRUE(ingest({pass}, "alpha").committed);
  ASSERT_TRUE(ingest({file("late.kss", kiss({timestamp("2026-04-18 10:00:00"), obcFrame(0x42)}))}, "beta").committed);
  std::vector<std::vector<ArchivedRecord>> fresh;
  for (const telemetry::BeaconType type : telemetry::kBeaconTypes) fresh.push_back(exported({type, {}, {}, {}, true}));
  const std::string frames = scratch_.value("SELECT count(*) FROM frames");
  const std::string receptions = scratch_.value("SELECT count(*) FROM receptions");
  archive_.reset();

  std::vector<telemetry::BeaconDefinition> older(telemetry::kBeacons.begin(), telemetry::kBeacons.end());
  older[0].fields = older[0].fields.first(older[0].fields.size() - 1);
  const std::string olderFingerprint = archive::layoutFingerprint(older);
  ASSERT_NE(olderFingerprint, archive::currentLayoutFingerprint());
  scratch_.query("ALTER TABLE beacon_obc DROP COLUMN " + archive::quotedName(archive::valueColumns(telemetry::BeaconType(1)).back()));
  scratch_.query("UPDATE beacon_obc SET power_flash = power_flash * 10");
  scratch_.query("UPDATE archive_layout SET fingerprint = '" + olderFingerprint + "'");
  // Looking changes nothing, so a reader names the layout rather than read
  // values under the wrong names.
  try {
    archive::openExistingArchive(scratch_.location());
    ADD_FAILURE() << "a reader opened an archive of another layout";
  } catch (const archive::ArchiveError& e) {
    EXPECT_NE(std::string(e.what()).find("another layout"), std::string::npos) << e.what();
  }

  archive_ = archive::openArchive(scratch_.location());
  EXPECT_EQ(scratch_.value("SELECT fingerprint FROM archive_layout"), archive::currentLayoutFingerprint());
  EXPECT_EQ(scratch_.value("SELECT count(*) FROM frames"), frames);
  EXPECT_EQ(scratch_.value("SELECT count(*) FROM receptions"), receptions);
  for (std::size_t slot = 0; slot < telemetry::kBeaconTypes.size(); ++slot) {
    const auto again = exported({telemetry::kBeaconTypes[slot], {}, {}, {}, true});
    ASSERT_EQ(again.size(), fresh[slot].size()) << telemetry::kBeaconTypes[slot];
    for (std::size_t i = 0; i < again.size(); ++i) {
      EXPECT_EQ(again[i].station, fresh[slot][i].station);
      EXPECT_EQ(again[i].record.rxTimestamp, fresh[slot][i].record.rxTimestamp);
      EXPECT_EQ(again[i].record.obcTime, fresh[slot][i].record.obcTime);
      EXPECT_EQ(again[i].record.values, fresh[slot][i].record.values) << telemetry::kBeaconTypes[slot] << " " << i;
    }
  }
  // The frames are still found, and the next open has nothing to do.
  EXPECT_EQ(ingest({pass}, "alpha").counts.present[0], 20);
  archive_.reset();
  scratch_.query("UPDATE beacon_obc SET power_flash = -1");
  archive_ = archive::openArchive(scratch_.location());
  EXPECT_EQ(scratch_.value("SELECT DISTINCT power_flash FROM beacon_obc"), scratch_.backend() == Backend::Sqlite ? "-1.0" : "-1");
}

// An ingest reads and decodes its whole input before it takes the archive's
// write lock: one waiting for a pipe holds up no other.
TEST_P(ArchiveTest, AnIngestWaitingForItsInputHoldsUpNoOther) {
  const std::string pipe = scratch_.folder().file("slow.kss");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  auto slowArchive = archive::openArchive(scratch_.location());
  archive::IngestReport slow;
  std::thread slowIngest([&] { slow = archive::ingestFiles(*slowArchive, {pipe}, "slow"); });
  // The slow ingest is now waiting for a writer to open its pipe.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  archive_->setLockWait(std::chrono::seconds(2));
  archive::IngestReport quick;
  try {
    quick = ingest({file("quick.kss", kiss({obcFrame(1), obcFrame(2)}))}, "quick");
  } catch (const archive::ArchiveError& e) {
    ADD_FAILURE() << e.what();
  }
  EXPECT_TRUE(quick.committed);
  EXPECT_EQ(quick.counts.added[0], 2);
  {
    std::ofstream feed(pipe, std::ios::binary);
    const Bytes frames = kiss({obcFrame(2), obcFrame(3)});
    feed.write(reinterpret_cast<const char*>(frames.data()), static_cast<std::streamsize>(frames.size()));
  }
  slowIngest.join();
  ASSERT_TRUE(slow.committed);
  EXPECT_EQ(slow.counts.added[0], 1);
  EXPECT_EQ(slow.counts.present[0], 1);
  EXPECT_EQ(markers({telemetry::BeaconType(1), {}, {}, {}, true}), (std::vector<int>{1, 2, 2, 3}));
}

// Station and file names are bytes to the archive: one that is not UTF-8 is
// kept as it came, by either back end, and shown with those bytes escaped.
TEST_P(ArchiveTest, NamesThatAreNotUtf8AreKeptByteForByte) {
  const std::string station = "st\xE9\xFF-\xC3\xA9";
  const std::string pass = file("pass-\xE9t\xE9.kss", kiss({timestamp("2026-04-17 10:00:01"), obcFrame(7)}));
  const auto report = ingest({pass}, station);
  ASSERT_TRUE(report.committed);
  EXPECT_EQ(report.counts.added[0], 1);
  const auto records = exported({telemetry::BeaconType(1), {}, {}, station});
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].station, station);
  EXPECT_TRUE(exported({telemetry::BeaconType(1), {}, {}, std::string("st")}).empty());
  EXPECT_EQ(archive_->countRecords({telemetry::BeaconType(1), {}, {}, station}), 1);
  const auto info = archive_->info();
  ASSERT_EQ(info.types.size(), 1u);
  ASSERT_EQ(info.types[0].stations.size(), 1u);
  EXPECT_EQ(info.types[0].stations[0].station, station);
  EXPECT_EQ(scratch_.value("SELECT " + scratch_.hexOf("source") + " FROM receptions"),
            [&pass] {
              std::string hex;
              for (const char c : pass) {
                char two[3];
                std::snprintf(two, sizeof two, "%02X", static_cast<unsigned char>(c));
                hex += two;
              }
              return hex;
            }());
  EXPECT_EQ(archive::shownName(station), "st\\xE9\\xFF-\xC3\xA9");
}

// Looking opens what is there, read-only, and creates or changes nothing.
TEST_P(ArchiveTest, ReadingNeedsAnArchiveAndChangesNothing) {
  ASSERT_TRUE(ingest({"examples/sample-pass.kss"}, "alpha").committed);
  archive_.reset();
  auto reader = archive::openExistingArchive(scratch_.location());
  EXPECT_EQ(reader->info().types.size(), telemetry::kBeaconTypes.size());
  EXPECT_THROW(archive::ingestFiles(*reader, {"examples/sample-pass.kss"}, "beta"), archive::ArchiveError);
  reader.reset();
  EXPECT_EQ(scratch_.value("SELECT count(DISTINCT station) FROM receptions"), "1");
  if (scratch_.backend() == Backend::Postgres) {
    // A database without an archive gets none.
    scratch_.query("DROP TABLE schema_version");
    try {
      archive::openExistingArchive(scratch_.location());
      FAIL() << "opened";
    } catch (const archive::ArchiveError& e) {
      EXPECT_NE(std::string(e.what()).find("holds no archive"), std::string::npos) << e.what();
    }
    EXPECT_EQ(scratch_.value("SELECT count(*) FROM pg_tables WHERE tablename = 'schema_version'"), "0");
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, ArchiveTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         test_support::backendName);

TEST(SqliteArchiveTest, BytesInMemoryIngestAsTheirFileAndAnEmptiedArchiveIsAsNew) {
  const Bytes pass = tools::generatePass(tools::PassOptions{});
  ScratchArchive fromFile(Backend::Sqlite);
  ScratchArchive fromMemory(Backend::Sqlite);
  const std::string path = fromFile.folder().file("pass.kss");
  test_support::writeFile(path, pass);
  auto fileArchive = archive::openArchive(fromFile.location());
  auto memoryArchive = archive::openSqliteArchive(fromMemory.location());
  const auto byFile = archive::ingestFiles(*fileArchive, {path}, "alpha");
  const auto byBytes = archive::ingestBytes(*memoryArchive, pass, "pass.kss", "alpha");
  ASSERT_TRUE(byBytes.committed);
  EXPECT_EQ(byBytes.counts.added, byFile.counts.added);
  EXPECT_EQ(byBytes.counts.receptionsAdded, byFile.counts.receptionsAdded);
  EXPECT_GT(byBytes.counts.receptionsAdded, 0);
  for (const char* sql : {"SELECT count(*) FROM frames", "SELECT sum(rx_instant) FROM receptions",
                          "SELECT sum(power_flash) FROM beacon_obc"}) {
    EXPECT_EQ(fromMemory.value(sql), fromFile.value(sql)) << sql;
  }
  EXPECT_EQ(fromMemory.value("SELECT DISTINCT source FROM receptions"), "pass.kss");

  archive::emptySqliteArchive(*memoryArchive);
  EXPECT_EQ(fromMemory.value("SELECT (SELECT count(*) FROM frames) + (SELECT count(*) FROM receptions) + "
                             "(SELECT count(*) FROM beacon_obc)"),
            "0");
  EXPECT_TRUE(memoryArchive->info().types.empty());
  const auto again = archive::ingestBytes(*memoryArchive, pass, "pass.kss", "alpha");
  EXPECT_EQ(again.counts.added, byFile.counts.added);
  EXPECT_EQ(again.counts.receptionsAdded, byFile.counts.receptionsAdded);
  EXPECT_EQ(fromMemory.value("SELECT min(id) FROM frames"), "1");
}

// The fuzz target's archive: what it reports is what an archive file reports,
// input after input, each time emptied.
TEST(SqliteArchiveTest, AnArchiveInMemoryKeepsAndReportsAsAFileDoesAndEmptiesToNew) {
  const Bytes pass = tools::generatePass(tools::PassOptions{});
  ScratchArchive scratch(Backend::Sqlite);
  auto fileArchive = archive::openArchive(scratch.location());
  auto memoryArchive = archive::openMemorySqliteArchive();
  const auto byFile = archive::ingestBytes(*fileArchive, pass, "pass.kss", "alpha");
  const archive::ArchiveInfo fileInfo = fileArchive->info();
  const archive::ExportQuery obc{telemetry::BeaconType(1), {}, {}, {}};
  std::vector<double> fileValues;
  fileArchive->exportRecords(obc, [&](const ArchivedRecord& r) { fileValues.push_back(r.record.values[0]); });
  ASSERT_GT(byFile.counts.receptionsAdded, 0);

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    archive::emptySqliteArchive(*memoryArchive);
    EXPECT_TRUE(memoryArchive->info().types.empty());
    const auto byMemory = archive::ingestBytes(*memoryArchive, pass, "pass.kss", "alpha");
    EXPECT_EQ(byMemory.counts.added, byFile.counts.added);
    EXPECT_EQ(byMemory.counts.receptionsAdded, byFile.counts.receptionsAdded);
    EXPECT_EQ(archive::ingestBytes(*memoryArchive, pass, "pass.kss", "alpha").counts.receptionsAdded, 0);
    EXPECT_EQ(archive::ingestBytes(*memoryArchive, pass, "pass.kss", "beta").counts.receptionsAdded,
              byFile.counts.receptionsAdded);

    const archive::ArchiveInfo info = memoryArchive->info();
    EXPECT_EQ(info.sizeBytes, 0);  // no file
    ASSERT_EQ(info.types.size(), fileInfo.types.size());
    for (std::size_t i = 0; i < info.types.size(); ++i) {
      EXPECT_EQ(info.types[i].type, fileInfo.types[i].type);
      EXPECT_EQ(info.types[i].frames, fileInfo.types[i].frames);
      ASSERT_EQ(info.types[i].stations.size(), 2u);
      for (const archive::StationInfo& station : info.types[i].stations) {
        EXPECT_EQ(station.receptions, fileInfo.types[i].stations.at(0).receptions);
        EXPECT_EQ(station.first, fileInfo.types[i].stations.at(0).first);
      }
    }
    std::vector<double> values;
    memoryArchive->exportRecords(
        {telemetry::BeaconType(1), {}, {}, std::string("alpha")},
        [&](const ArchivedRecord& r) { values.push_back(r.record.values[0]); });
    EXPECT_EQ(values, fileValues);
  }
}

TEST(SqliteArchiveTest, FramesSharingADigestStayTwoFrames) {
  ScratchArchive scratch(Backend::Sqlite);
  auto archive = archive::openArchive(scratch.location());
  const auto ingestOne = [&](std::uint8_t marker) {
    const std::string path = scratch.folder().file("frame" + std::to_string(marker) + ".kss");
    test_support::writeFile(path, kiss({obcFrame(marker)}));
    return archive::ingestFiles(*archive, {path}, "alpha");
  };
  ASSERT_EQ(ingestOne(1).counts.added[0], 1);
  // No two frames of a pass are known to share a digest; the stored one is given
  // the next frame's instead (a full-length frame is stored whole).
  scratch.query("UPDATE frames SET digest = " + std::to_string(archive::frameDigest(obcFrame(2))));

  const auto report = ingestOne(2);
  EXPECT_EQ(report.counts.added[0], 1);
  EXPECT_EQ(report.counts.present[0], 0);
  EXPECT_EQ(scratch.value("SELECT count(DISTINCT digest) || ' ' || count(*) FROM frames"), "1 2");
  EXPECT_EQ(ingestOne(2).counts.present[0], 1);
  EXPECT_EQ(scratch.value("SELECT group_concat(CAST(power_flash AS INTEGER)) FROM (SELECT power_flash FROM beacon_obc ORDER BY 1)"),
            "1,2");
}

TEST(FrameDigestTest, StaysAsArchivesStoredItAndSeesEveryByteAndTheLength) {
  // Archives hold these digests: a change of the function would add every frame again.
  struct Case {
    Bytes bytes;
    std::int64_t digest;
  };
  const Case cases[] = {
      {{}, -2152535657050944081},
      {{0x00}, 7437817688730402844},
      {{0x00, 0x00}, -651929930964415928},
      {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09}, 6564925189414130800},
  };
  for (const Case& c : cases) EXPECT_EQ(archive::frameDigest(c.bytes), c.digest) << c.bytes.size();
  const Bytes frame = obcFrame(7);
  const std::int64_t whole = archive::frameDigest(frame);
  for (std::size_t i = 0; i < frame.size(); ++i) {
    Bytes changed = frame;
    changed[i] ^= 0x80;
    EXPECT_NE(archive::frameDigest(changed), whole) << i;
  }
}

TEST(ColumnNameTest, CaptionsBecomeReadableSnakeCase) {
  struct Case {
    const char* caption;
    const char* column;
  };
  const Case cases[] = {
      {"Power Flash", "power_flash"}, {"Temperature #1", "temperature_1"}, {"UKF P diag #10", "ukf_p_diag_10"},
      {"  Gyro-X  ", "gyro_x"},        {"#", "field"},                     {"3V3 Current", "f_3v3_current"},
  };
  for (const Case& c : cases) EXPECT_EQ(telemetry::fieldName(c.caption), c.column) << c.caption;
}

TEST(ColumnNameTest, RepeatedNamesGetASuffixAndNeverTakeTheFixedColumns) {
  EXPECT_EQ(archive::uniqueColumnNames({"Gyro X", "Gyro-X", "gyro x", "OBC Time", "Frame ID", "Gyro X 2"}),
            (std::vector<std::string>{"gyro_x", "gyro_x_2", "gyro_x_3", "obc_time_2", "frame_id_2", "gyro_x_2_2"}));
  // Every type's columns are unique.
  for (const auto type : telemetry::kBeaconTypes) {
    auto columns = archive::valueColumns(type);
    EXPECT_EQ(static_cast<int>(columns.size()), telemetry::fieldRange(type).size());
    // The layout description names the fields as the archive names its columns.
    EXPECT_EQ(columns, telemetry::fieldNames(type)) << type;
    std::sort(columns.begin(), columns.end());
    EXPECT_EQ(std::adjacent_find(columns.begin(), columns.end()), columns.end()) << type;
  }
}

TEST(ParseUtcTimeTest, OnlyValidUtcTimesParse) {
  EXPECT_EQ(archive::parseUtcTime("1970-01-01 00:00:00"), 0);
  EXPECT_EQ(archive::parseUtcTime("2026-04-17 13:52:08"), 1776433928);
  EXPECT_EQ(archive::parseUtcTime("2024-02-29 23:59:59"), 1709251199);
  for (const char* bad : {"", "2026-04-17", "2026-04-17T13:52:08", "2026-13-01 00:00:00", "2025-02-29 00:00:00",
                          "2026-02-31 10:00:00",
                          "2026-04-17 24:00:00", "2026-04-17 13:60:00", "2026-04-17 13:52:08 ", "2026-04-1a 13:52:08"}) {
    EXPECT_FALSE(archive::parseUtcTime(bad)) << bad;
  }
}

TEST(MaskedLocationTest, PasswordsNeverShowNorStay) {
  // What is shown and kept is made again from what libpq reads in the URI.
  struct Case {
    const char* location;
    const char* masked;
    const char* kept;  // what may be written down for later
  };
  const Case cases[] = {
      {"postgresql://user:secret@host:5432/db", "postgresql://user:***@host:5432/db",
       "postgresql://user@host:5432/db"},
      {"postgres://user:p%40ss@host/db", "postgresql://user:***@host/db", "postgresql://user@host/db"},
      {"postgresql://user@host/db?password=secret&sslmode=require", "postgresql://user:***@host/db?sslmode=require",
       "postgresql://user@host/db?sslmode=require"},
      {"postgresql://u:a@host/db?sslmode=require&password=b&password=c", "postgresql://u:***@host/db?sslmode=require",
       "postgresql://u@host/db?sslmode=require"},
      {"postgresql://host/db?password=secret", "postgresql://:***@host/db", "postgresql://host/db"},
      {"postgresql://host/db", "postgresql://host/db", "postgresql://host/db"},
      {"POSTGRESQL://User:secret@Host/DB", "postgresql://User:***@Host/DB", "postgresql://User@Host/DB"},
      {"postgresql://u:secret@[::1]:5433,other:5434/db", "postgresql://u:***@/db?host=%3A%3A1%2Cother&port=5433%2C5434",
       "postgresql://u@/db?host=%3A%3A1%2Cother&port=5433%2C5434"},
      {"/data/user:secret@archive.sqlite", "/data/user:secret@archive.sqlite", "/data/user:secret@archive.sqlite"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    EXPECT_EQ(archive::maskedLocation(c.location), c.masked);
    EXPECT_EQ(archive::locationWithoutPassword(c.location), c.kept);
    // What is kept reads back as itself.
    EXPECT_EQ(archive::locationWithoutPassword(c.kept), c.kept);
  }
}

TEST(MaskedLocationTest, ASchemeInAnyCaseNamesAServer) {
  for (const char* location : {"postgresql://h/db", "POSTGRESQL://h/db", "Postgres://h/db", "postgres://h/db"}) {
    EXPECT_TRUE(archive::isPostgresLocation(location)) << location;
  }
  for (const char* location : {"postgresq://h/db", "archive.sqlite", "./postgresql://h/db"}) {
    EXPECT_FALSE(archive::isPostgresLocation(location)) << location;
  }
  EXPECT_EQ(archive::postgresConnectionUri("POSTGRES://U:P@H/D"), "postgres://U:P@H/D");
}

TEST(InfluxLineTest, EscapesNamesAndLeavesOutWhatTheProtocolCannotCarry) {
  ArchivedRecord record;
  record.station = "a b,c=d";
  record.rxInstant = 1776433928;
  record.record.obcTime = "say \"hi\" \\";
  record.record.values.assign(11, 0.0);
  record.record.values[0] = 0.1;
  record.record.values[1] = std::nan("");
  record.record.values[2] = -2.5;
  const std::vector<std::string> columns = {"power_flash", "temperatue_a", "t,a=b c"};
  EXPECT_EQ(archive::influxLine(telemetry::BeaconType(1), columns, record),
            "OBC\\ Beacon,station=a\\ b\\,c\\=d obc_time=\"say \\\"hi\\\" \\\\\",power_flash=0.1,"
            "t\\,a\\=b\\ c=-2.5 1776433928000000000\n");
  record.rxInstant.reset();
  EXPECT_FALSE(archive::influxLine(telemetry::BeaconType(1), columns, record));
}

}  // namespace

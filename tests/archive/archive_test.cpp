// The storage layer on both back ends: what is stored, once, in which order it
// comes back, and the rules that name columns, times and locations.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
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
  const auto rows = scratch_.query("SELECT source, count(*) FROM receptions GROUP BY source ORDER BY min(id)");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{a, "40"}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{b, "2"}));
  EXPECT_EQ(markers({telemetry::BeaconType(1), {}, {}, {}}).size(), 42u);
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
  const auto rows = scratch_.query("SELECT source, count(*) FROM receptions GROUP BY source ORDER BY min(id)");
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
  EXPECT_EQ(markers({telemetry::BeaconType(1), {}, {}, {}}), (std::vector<int>{1, 2, 2, 1}));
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
  for (const Case& c : {Case{2, false}, Case{1, true}}) {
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
    if (sqlite) {
      for (const std::string& sql : sqliteFramesOfVersionTwo) scratch_.query(sql);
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
    EXPECT_EQ(scratch_.value(sqlite ? "SELECT count(*) FROM pragma_index_info('receptions_by_time')"
                                    : "SELECT indnatts FROM pg_index WHERE indexrelid = 'receptions_by_time'::regclass"),
              "6");
    if (sqlite) {
      EXPECT_EQ(scratch_.value("SELECT group_concat(name) FROM pragma_index_list('frames')"), "frames_by_digest");
    }
    const auto after = exported({telemetry::BeaconType(1), {}, {}, {}});
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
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
                          "2026-04-17 24:00:00", "2026-04-17 13:60:00", "2026-04-17 13:52:08 ", "2026-04-1a 13:52:08"}) {
    EXPECT_FALSE(archive::parseUtcTime(bad)) << bad;
  }
}

TEST(MaskedLocationTest, PasswordsNeverShowNorStay) {
  struct Case {
    const char* location;
    const char* masked;
    const char* kept;  // what may be written down for later
  };
  const Case cases[] = {
      {"postgresql://user:secret@host:5432/db", "postgresql://user:***@host:5432/db",
       "postgresql://user@host:5432/db"},
      {"postgres://user:p@ss@host/db", "postgres://user:***@host/db", "postgres://user@host/db"},
      {"postgresql://user@host/db?password=secret&sslmode=require",
       "postgresql://user@host/db?password=***&sslmode=require", "postgresql://user@host/db?sslmode=require"},
      {"postgresql://u:a@host/db?sslmode=require&password=b&password=c",
       "postgresql://u:***@host/db?sslmode=require&password=***&password=***",
       "postgresql://u@host/db?sslmode=require"},
      {"postgresql://host/db?password=secret", "postgresql://host/db?password=***", "postgresql://host/db"},
      {"postgresql://host/db", "postgresql://host/db", "postgresql://host/db"},
      {"/data/user:secret@archive.sqlite", "/data/user:secret@archive.sqlite", "/data/user:secret@archive.sqlite"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(archive::maskedLocation(c.location), c.masked);
    EXPECT_EQ(archive::locationWithoutPassword(c.location), c.kept);
  }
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

/*
 * Checks the synthetic pass builder against the importer. The bytes from generatePass are read by
 * a KissImporter into a RecordStore, and the records are compared with what planBeacon plans for
 * each sequence number. Other tests count escape pairs and timestamp frames in the raw bytes,
 * check that one seed gives one byte stream, and check that chosen fields stay in a physical range
 * yet vary.
 */
#include "tools/pass_generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "input/kiss_import.h"
#include "telemetry/frame_buffer.h"
#include "telemetry/record_store.h"

namespace vornal::tools {
namespace {

using telemetry::kBeaconTypeCount;
using telemetry::kBeaconTypes;

// The store is declared before the importer, so it is built first and the importer gets a
// reference to it. The constructor imports at once, so the object holds a finished import.
struct ImportedPass {
  telemetry::RecordStore store{vornal::telemetry::kRecordCapacity};
  input::KissImporter importer{store};
  explicit ImportedPass(const std::vector<std::uint8_t>& bytes) { importer.readKissBytes(bytes); }
};

// Counts adjacent (first, second) pairs, overlapping ones included. The i + 1 < size bound reads
// no byte past the end and gives 0 for inputs under two bytes. Example: DB DC DB DC searched for
// DB, DC counts 2.
int countPair(const std::vector<std::uint8_t>& bytes, std::uint8_t first, std::uint8_t second) {
  int count = 0;
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i) count += bytes[i] == first && bytes[i + 1] == second;
  return count;
}

TEST(PassGeneratorTest, EveryBeaconDecodesToItsPlannedValues) {
  PassOptions options;
  options.countPerType = 30;
  options.timestampEvery = 7;
  options.seed = 42;
  const ImportedPass pass(generatePass(options));

  for (auto type : kBeaconTypes) EXPECT_EQ(pass.store.recordCount(type), 30) << type;
  for (int sequence = 0; sequence < beaconCount(options); ++sequence) {
    const GeneratedBeacon planned = planBeacon(options, sequence);
    // Record positions are 1-based. Sequence s is looked up as record s / kBeaconTypeCount + 1 of
    // its planned type, so the plan is expected to rotate through the types once per
    // kBeaconTypeCount beacons.
    const auto record = pass.store.recordAt(planned.type, vornal::telemetry::RecordPosition(sequence / kBeaconTypeCount + 1));
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->rxTimestamp(), planned.rxTimestamp) << sequence;
    EXPECT_EQ(record->obcTime(), telemetry::unixTimeToText(planned.obcTime)) << sequence;
    const auto range = telemetry::fieldRange(planned.type);
    for (telemetry::FieldIndex field = range.first; field <= range.last; ++field) {
      EXPECT_EQ(record->value(field), planned.values[field.slot()])
          << "beacon " << sequence << ", " << telemetry::fieldCaption(field);
    }
  }
}

TEST(PassGeneratorTest, FramesNeedEscapingAndTimestampsComeEveryKBeacons) {
  PassOptions options;  // the example file's settings: 220 beacons, K = 10
  const auto bytes = generatePass(options);
  EXPECT_GT(countPair(bytes, input::kFesc, input::kTfend), 0);
  EXPECT_GT(countPair(bytes, input::kFesc, input::kTfesc), 0);

  int timestamps = 0;
  int beacons = 0;
  // Back-to-back FENDs give empty pieces, which are neither beacons nor timestamps. A timestamp
  // frame is accepted only when the beacons counted before it are a multiple of K. With K = 10 it
  // may precede beacons 0, 10, 20 and so on.
  for (auto piece : input::cutAtFend(bytes)) {
    if (piece.empty()) continue;
    if (piece[0] == input::kTimestampCommand) {
      EXPECT_EQ(beacons % options.timestampEvery, 0);
      ++timestamps;
    } else {
      ++beacons;
    }
  }
  EXPECT_EQ(beacons, 220);
  // 220 beacons with one timestamp before each block of 10 gives 22 timestamp frames.
  EXPECT_EQ(timestamps, 22);

  const GeneratedBeacon first = planBeacon(options, 0);
  const GeneratedBeacon last = planBeacon(options, beacons - 1);
  EXPECT_EQ(first.rxTimestamp, "2026-04-17 13:52:08");
  // The planned reception times span at least nine tenths of the pass duration but less than all
  // of it.
  EXPECT_GE(last.receptionTime - first.receptionTime, options.durationSeconds * 9 / 10);
  EXPECT_LT(last.receptionTime - first.receptionTime, options.durationSeconds);
}

TEST(PassGeneratorTest, SameSeedSameBytes) {
  PassOptions options;
  options.countPerType = 5;
  const auto once = generatePass(options);
  EXPECT_EQ(generatePass(options), once);
  options.seed = 2;
  EXPECT_NE(generatePass(options), once);
}

TEST(PassGeneratorTest, WithoutTimestampFramesRecordsHaveNoReceptionTime) {
  PassOptions options;
  options.countPerType = 2;
  // A timestampEvery of 0 writes no timestamp frame, so the importer never gets a reception time
  // and every record keeps an empty one.
  options.timestampEvery = 0;
  const ImportedPass pass(generatePass(options));
  EXPECT_EQ(pass.importer.rxTimestamp(), "");
  for (auto type : kBeaconTypes) {
    ASSERT_EQ(pass.store.recordCount(type), 2);
    EXPECT_EQ(pass.store.recordAt(type, vornal::telemetry::RecordPosition(2))->rxTimestamp(), "");
  }
}

TEST(PassGeneratorTest, ValuesStayInPhysicalRangesAndMove) {
  PassOptions options;
  options.countPerType = 100;
  options.durationSeconds = 5400;  // one orbit
  const ImportedPass pass(generatePass(options));
  const struct {
    int field;
    double low;
    double high;
  } cases[] = {
      {1, -40, 85},       // Temperatue A [C]
      {14, 6000, 8400},   // Battery Voltage [mV]
      {58, -40, 85},      // Board Temperature [C]
      {60, -130, -80},    // Last RSSI [dBm]
      {84, -40, 85},      // camera Temperature #2, little-endian
      {89, 1700, 1900},   // VDD IODDR, little-endian
      {254, -1, 1},       // UKF Quart #4 (float)
  };
  for (const auto& c : cases) {
    const auto type = *telemetry::beaconTypeOf(telemetry::FieldIndex(c.field));
    // Starting lowest at the top bound and highest at the bottom one lets any value pull them into
    // line. With no records they stay crossed, and the never-changes check below fails.
    double lowest = c.high;
    double highest = c.low;
    for (int position = 1; position <= pass.store.recordCount(type); ++position) {
      const double value = pass.store.recordAt(type, vornal::telemetry::RecordPosition(position))->value(vornal::telemetry::FieldIndex(c.field));
      lowest = std::min(lowest, value);
      highest = std::max(highest, value);
    }
    EXPECT_GE(lowest, c.low) << telemetry::fieldCaption(telemetry::FieldIndex(c.field));
    EXPECT_LE(highest, c.high) << telemetry::fieldCaption(telemetry::FieldIndex(c.field));
    EXPECT_LT(lowest, highest) << telemetry::fieldCaption(telemetry::FieldIndex(c.field)) << " never changes";
  }
}

}  // namespace
}  // namespace vornal::tools

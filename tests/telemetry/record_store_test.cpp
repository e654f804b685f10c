#include "telemetry/record_store.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace vornal::telemetry {
namespace {

// A record filled the way a decoder fills one, marked so it can be told apart.
void fillRecord(TelemetryRecord& record, BeaconType type, int marker) {
  record.obcTime = "obc " + std::to_string(marker);
  record.rxTimestamp = "rx " + std::to_string(marker);
  const FieldRange range = fieldRange(type);
  for (FieldIndex i = range.first; i <= range.last; ++i) record.values[i] = marker + i * 0.5;
}

bool holdsMarker(const TelemetryRecord* record, int marker) {
  return record != nullptr && record->obcTime == "obc " + std::to_string(marker);
}

class RecordStoreTest : public ::testing::Test {
 protected:
  void appendMarked(BeaconType type, int count) {
    for (int n = 1; n <= count; ++n) {
      TelemetryRecord* record = store_.appendRecord(type);
      ASSERT_NE(record, nullptr) << type << " #" << n;
      fillRecord(*record, type, n);
    }
  }
  RecordStore store_;
};

TEST(TelemetryRecord, EmptyMeansNoTextAndAllValuesZero) {
  TelemetryRecord record;
  EXPECT_TRUE(record.empty());

  const auto setters = {
      +[](TelemetryRecord& r) { r.obcTime = "2020-01-01 00:00:00"; },
      +[](TelemetryRecord& r) { r.rxTimestamp = "x"; },
      +[](TelemetryRecord& r) { r.values[0] = 1.0; },
      +[](TelemetryRecord& r) { r.values[kFieldCount - 1] = -1e-300; },
  };
  for (auto set : setters) {
    TelemetryRecord changed;
    set(changed);
    EXPECT_FALSE(changed.empty());
    changed.clear();
    EXPECT_TRUE(changed.empty());
  }
}

TEST_F(RecordStoreTest, StartsEmptyForEveryType) {
  for (BeaconType type : kBeaconTypes) {
    EXPECT_EQ(store_.recordCount(type), 0) << type;
    for (int position : {1, kRecordCapacity}) {
      const TelemetryRecord* record = store_.recordAt(type, position);
      ASSERT_NE(record, nullptr) << type;
      EXPECT_TRUE(record->empty()) << type;
    }
  }
}

TEST_F(RecordStoreTest, AppendsInOrderAndKeepsTypesApart) {
  appendMarked(1, 3);
  appendMarked(21, 2);

  EXPECT_EQ(store_.recordCount(1), 3);
  EXPECT_EQ(store_.recordCount(21), 2);
  EXPECT_EQ(store_.recordCount(2), 0);
  for (int p = 1; p <= 3; ++p) EXPECT_TRUE(holdsMarker(store_.recordAt(1, p), p)) << p;
  EXPECT_TRUE(holdsMarker(store_.recordAt(21, 2), 2));
  EXPECT_DOUBLE_EQ(store_.recordAt(21, 2)->values[140], 2 + 140 * 0.5);
  EXPECT_EQ(store_.recordAt(21, 2)->values[0], 0.0);  // outside type 21's range
  EXPECT_TRUE(store_.recordAt(1, 4)->empty());
  EXPECT_TRUE(store_.recordAt(2, 1)->empty());
}

TEST_F(RecordStoreTest, FullListDropsFurtherBeaconsOfItsTypeOnly) {
  appendMarked(6, kRecordCapacity);
  ASSERT_EQ(store_.recordCount(6), kRecordCapacity);

  EXPECT_EQ(store_.appendRecord(6), nullptr);
  EXPECT_EQ(store_.recordCount(6), kRecordCapacity);
  EXPECT_TRUE(holdsMarker(store_.recordAt(6, kRecordCapacity), kRecordCapacity));
  EXPECT_TRUE(holdsMarker(store_.recordAt(6, 1), 1));

  ASSERT_NE(store_.appendRecord(5), nullptr);
  EXPECT_EQ(store_.recordCount(5), 1);
}

TEST_F(RecordStoreTest, UnknownTypeHasNoList) {
  for (BeaconType type : {0, 3, 7, 27, -1, INT_MAX}) {
    EXPECT_EQ(store_.appendRecord(type), nullptr) << type;
    EXPECT_EQ(store_.recordCount(type), 0) << type;
    EXPECT_EQ(store_.recordAt(type, 1), nullptr) << type;
  }
  for (BeaconType type : kBeaconTypes) EXPECT_EQ(store_.recordCount(type), 0);
}

TEST_F(RecordStoreTest, PositionsOutsideTheListGiveNoRecord) {
  appendMarked(2, 5);
  for (int position : {0, -1, kRecordCapacity + 1, INT_MIN, INT_MAX}) {
    EXPECT_EQ(store_.recordAt(2, position), nullptr) << position;
  }
}

TEST_F(RecordStoreTest, RecordsNeverMove) {
  TelemetryRecord* first = store_.appendRecord(22);
  ASSERT_NE(first, nullptr);
  appendMarked(22, 500);
  appendMarked(23, 500);
  EXPECT_EQ(store_.recordAt(22, 1), first);
  store_.resetStore();
  EXPECT_EQ(store_.appendRecord(22), first);
}

TEST_F(RecordStoreTest, ResetEmptiesEveryList) {
  for (BeaconType type : kBeaconTypes) appendMarked(type, 4);
  store_.resetStore();
  for (BeaconType type : kBeaconTypes) {
    EXPECT_EQ(store_.recordCount(type), 0) << type;
    for (int p = 1; p <= 4; ++p) EXPECT_TRUE(store_.recordAt(type, p)->empty()) << type << " " << p;
  }
}

TEST_F(RecordStoreTest, SmallerSecondInputShowsNothingOfTheFirst) {
  appendMarked(1, 10);
  store_.resetStore();
  appendMarked(1, 3);

  EXPECT_EQ(store_.recordCount(1), 3);
  EXPECT_TRUE(holdsMarker(store_.recordAt(1, 3), 3));
  for (int p = 4; p <= 10; ++p) {
    const TelemetryRecord* record = store_.recordAt(1, p);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->empty()) << p;
  }
}

TEST_F(RecordStoreTest, ResetAfterAFullListAllowsAppendingAgain) {
  appendMarked(26, kRecordCapacity);
  store_.resetStore();
  TelemetryRecord* record = store_.appendRecord(26);
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(record->empty());
  EXPECT_TRUE(store_.recordAt(26, kRecordCapacity)->empty());
}

}  // namespace
}  // namespace vornal::telemetry

/*
 * Tests a store that keeps decoded beacon records in one fixed-capacity list per beacon type, read
 * back by 1-based position. The fixture appends records numbered 1..count through appendMarked,
 * and holdsMarker reads that number back from the two text fields to show which append a record
 * came from. A position above the count but within the capacity gives an empty record, while an
 * unknown type or a position outside 1..capacity gives none. The tests also cover the drop once a
 * list is full, resets, records that keep their address, and the zeroed page allocator from the
 * support header.
 */
#include "telemetry/record_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

#include "support/page_population.h"

namespace vornal::telemetry {
namespace {

// Each helper wraps a plain int in its strong type, so that test lines stay short.
constexpr BeaconType T(int number) { return BeaconType(number); }
constexpr FieldIndex F(int index) { return FieldIndex(index); }
constexpr RecordPosition P(int position) { return RecordPosition(position); }

// A record filled the way a decoder fills one, marked so it can be told apart.
void fillRecord(const RecordWriter& record, BeaconType type, int marker) {
  // The texts carry the marker, so that holdsMarker can tell which append filled the record.
  record.setObcTime("obc " + std::to_string(marker));
  record.setRxTimestamp("rx " + std::to_string(marker));
  const FieldRange range = fieldRange(type);
  // The field range is inclusive at both ends, and each field gets marker + index * 0.5; for
  // example, marker 2 at field 140 gives 72.
  for (FieldIndex i = range.first; i <= range.last; ++i) record.value(i) = marker + i.value * 0.5;
}

// A missing record fails the check, and only the two texts are compared, never the values.
bool holdsMarker(const std::optional<RecordView>& record, int marker) {
  return record && record->obcTime() == "obc " + std::to_string(marker) &&
         record->rxTimestamp() == "rx " + std::to_string(marker);
}

class RecordStoreTest : public ::testing::Test {
 protected:
  // Markers run 1..count, so a record's marker equals its position when the list was empty before.
  // A failed ASSERT returns only from this helper, and the calling test goes on.
  void appendMarked(int type, int count) {
    for (int n = 1; n <= count; ++n) {
      const auto record = store_.appendRecord(T(type));
      ASSERT_TRUE(record.has_value()) << type << " #" << n;
      fillRecord(*record, T(type), n);
    }
  }
  RecordStore store_{kRecordCapacity};
};

TEST_F(RecordStoreTest, StartsEmptyForEveryType) {
  // The default capacity is 1000.
  EXPECT_EQ(store_.capacity(), 1000);
  for (BeaconType type : kBeaconTypes) {
    EXPECT_EQ(store_.recordCount(type), 0) << type.number;
    // Both positions lie above a count of 0 but within the capacity, so each still yields a
    // record: empty, with one value per field of the type.
    for (int position : {1, kRecordCapacity}) {
      const auto record = store_.recordAt(type, P(position));
      ASSERT_TRUE(record.has_value()) << type.number;
      EXPECT_TRUE(record->empty()) << type.number;
      EXPECT_EQ(static_cast<int>(record->values().size()), fieldRange(type).size());
    }
  }
}

TEST_F(RecordStoreTest, AppendsInOrderAndKeepsTypesApart) {
  appendMarked(1, 3);
  appendMarked(21, 2);

  EXPECT_EQ(store_.recordCount(T(1)), 3);
  EXPECT_EQ(store_.recordCount(T(21)), 2);
  EXPECT_EQ(store_.recordCount(T(2)), 0);
  // Marker equals position, so appends are read back in the order they were made.
  for (int p = 1; p <= 3; ++p) EXPECT_TRUE(holdsMarker(store_.recordAt(T(1), P(p)), p)) << p;
  EXPECT_TRUE(holdsMarker(store_.recordAt(T(21), P(2)), 2));
  // 2 + 140 * 0.5 = 72, in a type whose range includes fields 140 and 182.
  EXPECT_DOUBLE_EQ(store_.recordAt(T(21), P(2))->value(F(140)), 2 + 140 * 0.5);
  EXPECT_DOUBLE_EQ(store_.recordAt(T(21), P(2))->value(F(182)), 2 + 182 * 0.5);
  EXPECT_DOUBLE_EQ(store_.recordAt(T(1), P(3))->value(F(10)), 3 + 10 * 0.5);
  EXPECT_EQ(store_.recordAt(T(21), P(2))->value(F(0)), 0.0);    // outside type 21's range
  EXPECT_EQ(store_.recordAt(T(21), P(2))->value(F(183)), 0.0);  // the next type's first field
  // Position 4 is one past the count of 3, so it reads as an empty record, not as none.
  EXPECT_TRUE(store_.recordAt(T(1), P(4))->empty());
  EXPECT_TRUE(store_.recordAt(T(2), P(1))->empty());
}

TEST_F(RecordStoreTest, FullListDropsFurtherBeaconsOfItsTypeOnly) {
  appendMarked(6, kRecordCapacity);
  ASSERT_EQ(store_.recordCount(T(6)), kRecordCapacity);

  // The 1001st append gives no record and changes neither the count nor the stored records.
  EXPECT_FALSE(store_.appendRecord(T(6)).has_value());
  EXPECT_EQ(store_.recordCount(T(6)), kRecordCapacity);
  EXPECT_TRUE(holdsMarker(store_.recordAt(T(6), P(kRecordCapacity)), kRecordCapacity));
  EXPECT_TRUE(holdsMarker(store_.recordAt(T(6), P(1)), 1));

  // A full list of type 6 does not stop appends to another type.
  ASSERT_TRUE(store_.appendRecord(T(5)).has_value());
  EXPECT_EQ(store_.recordCount(T(5)), 1);
}

TEST_F(RecordStoreTest, UnknownTypeHasNoList) {
  // These numbers have no list: none of them is among kBeaconTypes, and neither are the extremes.
  for (int type : {0, 3, 7, 27, -1, INT_MAX}) {
    EXPECT_FALSE(store_.appendRecord(T(type)).has_value()) << type;
    EXPECT_EQ(store_.recordCount(T(type)), 0) << type;
    EXPECT_FALSE(store_.recordAt(T(type), P(1)).has_value()) << type;
  }
  // The refused appends above added nothing to any real type.
  for (BeaconType type : kBeaconTypes) EXPECT_EQ(store_.recordCount(type), 0);
}

TEST_F(RecordStoreTest, PositionsOutsideTheListGiveNoRecord) {
  appendMarked(2, 5);
  // Zero and negatives fall below the 1-based range, capacity + 1 falls above it, and the int
  // extremes must also give none.
  for (int position : {0, -1, kRecordCapacity + 1, INT_MIN, INT_MAX}) {
    EXPECT_FALSE(store_.recordAt(T(2), P(position)).has_value()) << position;
  }
}

// The capacity is the store's own: positions, the empty record above the count
// and the drop of a further beacon all follow it.
TEST(RecordStoreCapacity, EveryRuleFollowsTheCapacityGiven) {
  // These capacities lie below and above the default, so every bound below follows the value
  // passed to the constructor.
  for (int capacity : {1, 3, 2500}) {
    SCOPED_TRACE(capacity);
    RecordStore store(capacity);
    EXPECT_EQ(store.capacity(), capacity);
    for (int n = 1; n <= capacity; ++n) {
      const auto record = store.appendRecord(T(25));
      ASSERT_TRUE(record.has_value());
      fillRecord(*record, T(25), n);
    }
    EXPECT_FALSE(store.appendRecord(T(25)).has_value());
    EXPECT_EQ(store.recordCount(T(25)), capacity);
    EXPECT_TRUE(holdsMarker(store.recordAt(T(25), P(capacity)), capacity));
    EXPECT_FALSE(store.recordAt(T(25), P(capacity + 1)).has_value());
    // Types 24 and 26 sit on either side of 25.
    EXPECT_TRUE(store.recordAt(T(26), P(capacity))->empty());
    // The neighbouring types' lists are untouched by a full one.
    EXPECT_TRUE(store.recordAt(T(24), P(capacity))->empty());
  }
}

TEST_F(RecordStoreTest, TextsOfAnyLengthAreKept) {
  // The texts are 19, 300 and 301 characters long.
  const std::string nineteen = "2024-05-01 10:00:00";
  const std::string longer(300, 'x');
  const auto first = store_.appendRecord(T(1));
  ASSERT_TRUE(first.has_value());
  first->setObcTime(nineteen);
  first->setRxTimestamp(longer);
  const auto second = store_.appendRecord(T(1));
  ASSERT_TRUE(second.has_value());
  second->setRxTimestamp(longer + "y");
  EXPECT_EQ(store_.recordAt(T(1), P(1))->obcTime(), nineteen);
  EXPECT_EQ(store_.recordAt(T(1), P(1))->rxTimestamp(), longer);
  EXPECT_EQ(store_.recordAt(T(1), P(2))->rxTimestamp(), longer + "y");
  store_.resetStore();
  EXPECT_TRUE(store_.recordAt(T(1), P(1))->empty());
  EXPECT_TRUE(store_.recordAt(T(1), P(2))->empty());
}

TEST_F(RecordStoreTest, RecordsNeverMove) {
  appendMarked(22, 1);
  // This is the address of the first record's values, before any further appends.
  const double* first = store_.recordAt(T(22), P(1))->values().data();
  appendMarked(22, 500);
  appendMarked(23, 500);
  // A thousand more appends, across two types, leave that address unchanged.
  EXPECT_EQ(store_.recordAt(T(22), P(1))->values().data(), first);
  store_.resetStore();
  // After a reset, the first append of the type reuses the same storage.
  EXPECT_EQ(store_.appendRecord(T(22))->values().data(), first);
}

TEST_F(RecordStoreTest, ResetEmptiesEveryList) {
  for (BeaconType type : kBeaconTypes) appendMarked(type.number, 4);
  store_.resetStore();
  for (BeaconType type : kBeaconTypes) {
    EXPECT_EQ(store_.recordCount(type), 0) << type.number;
    for (int p = 1; p <= 4; ++p) {
      EXPECT_TRUE(store_.recordAt(type, P(p))->empty()) << type.number << " " << p;
    }
  }
}

TEST_F(RecordStoreTest, SmallerSecondInputShowsNothingOfTheFirst) {
  appendMarked(1, 10);
  store_.resetStore();
  appendMarked(1, 3);

  EXPECT_EQ(store_.recordCount(T(1)), 3);
  EXPECT_TRUE(holdsMarker(store_.recordAt(T(1), P(3)), 3));
  // After the reset, positions 4..10 show none of the ten earlier records.
  for (int p = 4; p <= 10; ++p) {
    const auto record = store_.recordAt(T(1), P(p));
    ASSERT_TRUE(record.has_value());
    EXPECT_TRUE(record->empty()) << p;
  }
}

TEST_F(RecordStoreTest, ResetAfterAFullListAllowsAppendingAgain) {
  appendMarked(26, kRecordCapacity);
  store_.resetStore();
  const auto record = store_.appendRecord(T(26));
  ASSERT_TRUE(record.has_value());
  // The record just appended after the reset is still empty, and so is the one at the capacity.
  EXPECT_TRUE(store_.recordAt(T(26), P(1))->empty());
  EXPECT_TRUE(store_.recordAt(T(26), P(kRecordCapacity))->empty());
}

// Blocks on either side of the size from which whole huge pages are used:
// zeroed, writable to the last byte, and given back without a trace (a block
// released as the wrong kind would crash or leak the mapping).
TEST(AllocatePages, BlocksOfEverySizeAreZeroedAndWholeToTheirLastByte) {
  // These sizes sit just below and at kWholeHugePagesFrom, then well above it and one byte past 4
  // MiB.
  for (const std::size_t bytes : {std::size_t{1}, support::kWholeHugePagesFrom - 1,
                                  support::kWholeHugePagesFrom, std::size_t{3} << 20,
                                  (std::size_t{4} << 20) + 1}) {
    // Each round releases the block when it leaves scope, so the second round allocates after a
    // release and must again see zeroes.
    for (int round = 0; round < 2; ++round) {
      support::PagesPtr<unsigned char> block = support::allocateZeroedPages<unsigned char>(bytes);
      ASSERT_NE(block, nullptr) << bytes;
      EXPECT_TRUE(std::all_of(block.get(), block.get() + bytes, [](unsigned char b) { return b == 0; })) << bytes;
      // Writing every byte and reading the last one shows the whole block is writable.
      std::fill_n(block.get(), bytes, static_cast<unsigned char>(0xA5));
      EXPECT_EQ(block[bytes - 1], 0xA5) << bytes;
    }
  }
}

}  // namespace
}  // namespace vornal::telemetry

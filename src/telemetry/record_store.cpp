#include "telemetry/record_store.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace vornal::telemetry {
namespace {

// The slot of every type up to the highest known one, -1 for the rest; derived
// from kBeaconTypes. appendRecord runs once per beacon, so the lookup is an index,
// not a search.
constexpr BeaconType kHighestType = *std::max_element(kBeaconTypes.begin(), kBeaconTypes.end());

constexpr auto kSlotOfType = [] {
  std::array<std::int8_t, kHighestType + 1> slots{};
  slots.fill(-1);
  for (int slot = 0; slot < kBeaconTypeCount; ++slot) {
    slots[static_cast<std::size_t>(kBeaconTypes[static_cast<std::size_t>(slot)])] =
        static_cast<std::int8_t>(slot);
  }
  return slots;
}();

int slotOf(BeaconType type) {
  return type >= 0 && type <= kHighestType ? kSlotOfType[static_cast<std::size_t>(type)] : -1;
}

// The value slots that records of each type use, in slot order.
const std::array<FieldRange, kBeaconTypeCount>& rangesBySlot() {
  static const auto ranges = [] {
    std::array<FieldRange, kBeaconTypeCount> bySlot{};
    for (int slot = 0; slot < kBeaconTypeCount; ++slot) {
      bySlot[static_cast<std::size_t>(slot)] = fieldRange(kBeaconTypes[static_cast<std::size_t>(slot)]);
    }
    return bySlot;
  }();
  return ranges;
}

constexpr int kCacheLine = 64;

// Asks for the cache lines of [first, first + size) ahead of a write: every 64th
// byte and the last one. Inlined, because a function that only prefetches counts
// as free of effects to GCC, which then drops the calls to it.
[[gnu::always_inline]] inline void prefetchForWrite(const void* first, std::size_t size) {
  const auto* bytes = static_cast<const char*>(first);
  for (int offset = 0; offset < static_cast<int>(size); offset += kCacheLine) {
    __builtin_prefetch(bytes + offset, 1, 3);
  }
  __builtin_prefetch(bytes + size - 1, 1, 3);
}

}  // namespace

void TelemetryRecord::clear() {
  obcTime.clear();
  rxTimestamp.clear();
  values.fill(0.0);
}

bool TelemetryRecord::empty() const {
  return obcTime.empty() && rxTimestamp.empty() &&
         std::all_of(values.begin(), values.end(), [](double v) { return v == 0.0; });
}

RecordStore::RecordStore()
    : records_(std::make_unique<TelemetryRecord[]>(std::size_t{kBeaconTypeCount} * kRecordCapacity)) {}

void RecordStore::resetStore() {
  // Every position above a count is already empty, and a record holds values
  // only in its type's range, so only those are cleared: a tenth of the store
  // after a full input, nothing after an empty one. The texts keep their room
  // for the next input.
  for (int slot = 0; slot < kBeaconTypeCount; ++slot) {
    const FieldRange range = rangesBySlot()[static_cast<std::size_t>(slot)];
    TelemetryRecord* list = &records_[static_cast<std::size_t>(slot) * kRecordCapacity];
    for (int i = 0; i < counts_[static_cast<std::size_t>(slot)]; ++i) {
      TelemetryRecord& record = list[i];
      record.obcTime.clear();
      record.rxTimestamp.clear();
      std::fill(record.values.begin() + range.first, record.values.begin() + range.last + 1, 0.0);
    }
    counts_[static_cast<std::size_t>(slot)] = 0;
  }
}

TelemetryRecord* RecordStore::appendRecord(BeaconType type) {
  const int slot = slotOf(type);
  if (slot < 0) return nullptr;
  int& count = counts_[static_cast<std::size_t>(slot)];
  if (count >= kRecordCapacity) return nullptr;
  TelemetryRecord* list = &records_[static_cast<std::size_t>(slot) * kRecordCapacity];
  const int index = count++;
  if (count < kRecordCapacity) {
    // The next record of the type, which its decoder reaches a few frames later:
    // the lines of its texts and of its type's values are then in cache instead
    // of stalling the decoder's first stores.
    const TelemetryRecord& next = list[count];
    const FieldRange range = rangesBySlot()[static_cast<std::size_t>(slot)];
    prefetchForWrite(&next.obcTime, sizeof(std::string));
    prefetchForWrite(&next.rxTimestamp, sizeof(std::string));
    prefetchForWrite(&next.values[static_cast<std::size_t>(range.first)],
                     static_cast<std::size_t>(range.size()) * sizeof(double));
  }
  // Empty by the invariant that nothing above a count is ever written.
  return &list[index];
}

int RecordStore::recordCount(BeaconType type) const {
  const int slot = slotOf(type);
  return slot >= 0 ? counts_[static_cast<std::size_t>(slot)] : 0;
}

const TelemetryRecord* RecordStore::recordAt(BeaconType type, int position) const {
  const int slot = slotOf(type);
  if (slot < 0 || position < 1 || position > kRecordCapacity) return nullptr;
  return &records_[static_cast<std::size_t>(slot) * kRecordCapacity + static_cast<std::size_t>(position - 1)];
}

}  // namespace vornal::telemetry

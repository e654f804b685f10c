#include "telemetry/record_store.h"

#include <algorithm>

namespace vornal::telemetry {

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
    : records_(std::make_unique<TelemetryRecord[]>(kBeaconTypeCount * kRecordCapacity)) {}

void RecordStore::resetStore() {
  // Every position above a count is already empty, so only the used ones need
  // clearing; a reset after a small input stays cheap.
  for (int slot = 0; slot < kBeaconTypeCount; ++slot) {
    TelemetryRecord* list = &records_[static_cast<std::size_t>(slot) * kRecordCapacity];
    for (int i = 0; i < counts_[slot]; ++i) list[i].clear();
    counts_[slot] = 0;
  }
}

TelemetryRecord* RecordStore::appendRecord(BeaconType type) {
  const auto slot = beaconSlot(type);
  if (!slot || counts_[*slot] >= kRecordCapacity) return nullptr;
  const int index = counts_[*slot]++;
  // Empty by the invariant that nothing above a count is ever written.
  return &records_[static_cast<std::size_t>(*slot) * kRecordCapacity + index];
}

int RecordStore::recordCount(BeaconType type) const {
  const auto slot = beaconSlot(type);
  return slot ? counts_[*slot] : 0;
}

const TelemetryRecord* RecordStore::recordAt(BeaconType type, int position) const {
  const auto slot = beaconSlot(type);
  if (!slot || position < 1 || position > kRecordCapacity) return nullptr;
  return &records_[static_cast<std::size_t>(*slot) * kRecordCapacity + (position - 1)];
}

}  // namespace vornal::telemetry

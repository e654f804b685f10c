#pragma once

#include <array>
#include <memory>
#include <string>

#include "telemetry/field_catalogue.h"

namespace vornal::telemetry {

// One decoded beacon. A record of type t only uses the value slots of t's range;
// the others stay 0.
struct TelemetryRecord {
  std::string obcTime;      // on-board time as text (unixTimeToText)
  std::string rxTimestamp;  // reception time in force when decoded, one byte per char
  std::array<double, kFieldCount> values{};

  void clear();
  bool empty() const;  // both texts empty and every value 0
};

inline constexpr int kRecordCapacity = 1000;

// The one store of decoded beacons: eleven lists of at most 1000 records,
// allocated once and never reallocated. Decoders only append; everyone else reads.
class RecordStore {
 public:
  RecordStore();
  RecordStore(const RecordStore&) = delete;
  RecordStore& operator=(const RecordStore&) = delete;

  // Every count becomes 0 and every record the empty record.
  void resetStore();

  // A new empty record at the end of the type's list, or nullptr when the list is
  // full (1000) or the type is unknown: the beacon is then dropped.
  TelemetryRecord* appendRecord(BeaconType type);

  // 0..1000; 0 for an unknown type.
  int recordCount(BeaconType type) const;

  // Position 1..1000 (above the count: the empty record); nullptr for any other
  // position or an unknown type.
  const TelemetryRecord* recordAt(BeaconType type, int position) const;

 private:
  std::unique_ptr<TelemetryRecord[]> records_;  // kBeaconTypeCount * kRecordCapacity
  std::array<int, kBeaconTypeCount> counts_{};
};

}  // namespace vornal::telemetry

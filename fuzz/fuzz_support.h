#pragma once

// What the fuzz targets share: a store small enough that a short input fills
// its lists, and the comparison of two stores record by record.
#include <cstdlib>
#include <cstring>

#include "telemetry/beacon_definitions.h"
#include "telemetry/record_store.h"

namespace vornal::fuzz {

// Four records per type: an input of a few frames reaches the full lists, and
// emptying the store between inputs touches a few pages, not 32 MB.
inline constexpr int kStoreCapacity = 4;

// Same counts and, record by record, the same texts and the same values bit for
// bit (a NaN included); aborts on any difference.
inline void requireSameRecords(const telemetry::RecordStore& a, const telemetry::RecordStore& b) {
  for (const auto type : telemetry::kBeaconTypes) {
    const int count = a.recordCount(type);
    if (b.recordCount(type) != count) std::abort();
    for (int position = 1; position <= count; ++position) {
      const auto x = a.recordAt(type, telemetry::RecordPosition(position));
      const auto y = b.recordAt(type, telemetry::RecordPosition(position));
      if (!x || !y || x->obcTime() != y->obcTime() || x->rxTimestamp() != y->rxTimestamp() ||
          x->values().size() != y->values().size() ||
          std::memcmp(x->values().data(), y->values().data(), x->values().size_bytes()) != 0) {
        std::abort();
      }
    }
  }
}

}  // namespace vornal::fuzz

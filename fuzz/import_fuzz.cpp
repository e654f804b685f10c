// A whole import of arbitrary bytes: all decoders, the stale frame buffer and
// full record lists must never crash or read out of bounds, and an import that
// keeps no debug log must give the very same records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "input/kiss_import.h"
#include "telemetry/beacon_definitions.h"
#include "telemetry/record_store.h"
#include "telemetry/value_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static vornal::telemetry::RecordStore store{vornal::telemetry::kRecordCapacity};
  store.resetStore();
  vornal::input::KissImporter importer(store);
  // Twice in a row, so the second pass starts on the buffer the first one left.
  importer.readKissBytes(std::span<const std::uint8_t>(data, size));
  importer.readKissBytes(std::span<const std::uint8_t>(data, size));

  if (importer.rxTimestamp().size() > 19) std::abort();
  for (auto type : vornal::telemetry::kBeaconTypes) {
    const int count = store.recordCount(type);
    if (count < 0 || count > vornal::telemetry::kRecordCapacity) std::abort();
    if (count == 0) continue;
    const auto last = store.recordAt(type, vornal::telemetry::RecordPosition(count));
    if (!last) std::abort();
    for (const double value : last->values()) (void)vornal::telemetry::valueText(value, ',');
  }
  (void)vornal::input::countLines(store);

  // Keeping the log or not never changes a record.
  static vornal::telemetry::RecordStore quietStore{vornal::telemetry::kRecordCapacity};
  quietStore.resetStore();
  vornal::input::KissImporter quiet(quietStore);
  quiet.setDebugLogKept(false);
  quiet.readKissBytes(std::span<const std::uint8_t>(data, size));
  quiet.readKissBytes(std::span<const std::uint8_t>(data, size));
  if (!quiet.debugLog().empty() || quiet.rxTimestamp() != importer.rxTimestamp()) std::abort();
  for (auto type : vornal::telemetry::kBeaconTypes) {
    const int count = store.recordCount(type);
    if (quietStore.recordCount(type) != count) std::abort();
    // The type's values, compared bit for bit, a NaN included.
    for (int position = 1; position <= count; ++position) {
      const auto kept = store.recordAt(type, vornal::telemetry::RecordPosition(position));
      const auto dropped = quietStore.recordAt(type, vornal::telemetry::RecordPosition(position));
      if (kept->obcTime() != dropped->obcTime() || kept->rxTimestamp() != dropped->rxTimestamp() ||
          kept->values().size() != dropped->values().size() ||
          std::memcmp(kept->values().data(), dropped->values().data(), kept->values().size_bytes()) != 0) {
        std::abort();
      }
    }
  }
  return 0;
}

// A whole import of arbitrary bytes: all decoders, the stale frame buffer and
// full record lists must never crash or read out of bounds, and an import that
// keeps no debug log must give the very same records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "fuzz_support.h"
#include "input/kiss_import.h"
#include "telemetry/beacon_definitions.h"
#include "telemetry/record_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vornal::fuzz::kStoreCapacity;
  const std::span<const std::uint8_t> bytes(data, size);

  static vornal::telemetry::RecordStore store{kStoreCapacity};
  store.resetStore();
  vornal::input::KissImporter importer(store);
  // Twice in a row, so the second pass starts on the buffer the first one left.
  importer.readKissBytes(bytes);
  importer.readKissBytes(bytes);

  if (importer.rxTimestamp().size() > 19) std::abort();
  for (auto type : vornal::telemetry::kBeaconTypes) {
    const int count = store.recordCount(type);
    if (count < 0 || count > kStoreCapacity) std::abort();
    if (count > 0 && !store.recordAt(type, vornal::telemetry::RecordPosition(count))) std::abort();
  }
  (void)vornal::input::countLines(store);

  // Keeping the log or not never changes a record.
  static vornal::telemetry::RecordStore quietStore{kStoreCapacity};
  quietStore.resetStore();
  vornal::input::KissImporter quiet(quietStore);
  quiet.setDebugLogKept(false);
  quiet.readKissBytes(bytes);
  quiet.readKissBytes(bytes);
  if (!quiet.debugLog().empty() || quiet.rxTimestamp() != importer.rxTimestamp()) std::abort();
  vornal::fuzz::requireSameRecords(store, quietStore);
  return 0;
}

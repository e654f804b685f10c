#include "archive/archive_window.h"

#include <algorithm>
#include <array>
#include <limits>
#include <vector>

namespace vornal::archive {

namespace {

// One pass over the window into a store of `capacity` records per list. The
// archive may gain receptions between counting and reading: then `delivered`
// holds more than the store took, and the caller reads again with room.
WindowRecords readWindow(Archive& archive, const WindowQuery& query, int capacity,
                         std::array<std::int64_t, telemetry::kBeaconTypeCount>& delivered) {
  WindowRecords result;
  result.store = std::make_unique<telemetry::RecordStore>(capacity);
  for (std::size_t slot = 0; slot < telemetry::kBeaconTypes.size(); ++slot) {
    const telemetry::BeaconType type = telemetry::kBeaconTypes[slot];
    const auto fields = static_cast<std::size_t>(telemetry::fieldRange(type).size());
    std::int64_t& count = delivered[slot];
    count = 0;
    const ExportQuery exportQuery{type, query.from, query.toExclusive, query.station};
    archive.exportRecords(exportQuery, [&](const ArchivedRecord& record) {
      ++count;
      // Straight into the store: a million records staged first would be
      // written twice and held twice.
      const std::optional<telemetry::RecordWriter> writer = result.store->appendRecord(type);
      if (!writer) return;
      writer->setObcTime(record.record.obcTime);
      writer->setRxTimestamp(record.record.rxTimestamp);
      const std::vector<double>& values = record.record.values;
      std::copy_n(values.begin(), std::min(fields, values.size()), writer->values().begin());
      if (record.rxInstant) {
        result.first = std::min(result.first.value_or(*record.rxInstant), *record.rxInstant);
        result.last = std::max(result.last.value_or(*record.rxInstant), *record.rxInstant);
      }
    });
    result.total += count;
  }
  return result;
}

}  // namespace

WindowRecords loadWindow(Archive& archive, const WindowQuery& query) {
  std::int64_t longest = telemetry::kRecordCapacity;
  for (const telemetry::BeaconType type : telemetry::kBeaconTypes) {
    longest = std::max(longest, archive.countRecords({type, query.from, query.toExclusive, query.station}));
  }
  for (;;) {
    // A store holds at most INT_MAX records per list, as positions are ints.
    const int capacity = static_cast<int>(std::min<std::int64_t>(longest, std::numeric_limits<int>::max()));
    std::array<std::int64_t, telemetry::kBeaconTypeCount> delivered{};
    WindowRecords result = readWindow(archive, query, capacity, delivered);
    const std::int64_t read = *std::max_element(delivered.begin(), delivered.end());
    if (read <= capacity || capacity == std::numeric_limits<int>::max()) return result;
    longest = read;
  }
}

}  // namespace vornal::archive

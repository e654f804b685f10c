#include "archive/archive_window.h"

#include <algorithm>
#include <array>
#include <vector>

namespace vornal::archive {

namespace {

// One type's records as they arrive, before the store's size is known: the
// values back to back and the two texts of each record in one arena.
struct StagedList {
  std::vector<double> values;
  std::string texts;
  std::vector<std::size_t> textEnds;  // per record: end of obcTime, end of rxTimestamp
  int count = 0;
};

}  // namespace

WindowRecords loadWindow(Archive& archive, const WindowQuery& query) {
  std::array<StagedList, telemetry::kBeaconTypeCount> staged;
  WindowRecords result;
  for (std::size_t slot = 0; slot < telemetry::kBeaconTypes.size(); ++slot) {
    const telemetry::BeaconType type = telemetry::kBeaconTypes[slot];
    const auto fields = static_cast<std::size_t>(telemetry::fieldRange(type).size());
    StagedList& list = staged[slot];
    const ExportQuery exportQuery{type, query.from, query.toExclusive, query.station};
    archive.exportRecords(exportQuery, [&](const ArchivedRecord& record) {
      const std::vector<double>& values = record.record.values;
      list.values.insert(list.values.end(), values.begin(), values.begin() + static_cast<std::ptrdiff_t>(
                                                                                 std::min(fields, values.size())));
      list.values.resize(list.values.size() + fields - std::min(fields, values.size()), 0.0);
      list.texts += record.record.obcTime;
      list.textEnds.push_back(list.texts.size());
      list.texts += record.record.rxTimestamp;
      list.textEnds.push_back(list.texts.size());
      ++list.count;
      if (record.rxInstant) {
        result.first = std::min(result.first.value_or(*record.rxInstant), *record.rxInstant);
        result.last = std::max(result.last.value_or(*record.rxInstant), *record.rxInstant);
      }
    });
  }

  int capacity = telemetry::kRecordCapacity;
  for (const StagedList& list : staged) capacity = std::max(capacity, list.count);
  result.store = std::make_unique<telemetry::RecordStore>(capacity);
  for (std::size_t slot = 0; slot < telemetry::kBeaconTypes.size(); ++slot) {
    const telemetry::BeaconType type = telemetry::kBeaconTypes[slot];
    const auto fields = static_cast<std::size_t>(telemetry::fieldRange(type).size());
    StagedList& list = staged[slot];
    std::size_t textStart = 0;
    for (int i = 0; i < list.count; ++i) {
      const std::optional<telemetry::RecordWriter> writer = result.store->appendRecord(type);
      if (!writer) break;  // not reached: the store holds the longest list
      const auto index = static_cast<std::size_t>(i);
      const std::string_view texts(list.texts);
      const std::size_t obcEnd = list.textEnds[2 * index];
      const std::size_t rxEnd = list.textEnds[2 * index + 1];
      writer->setObcTime(texts.substr(textStart, obcEnd - textStart));
      writer->setRxTimestamp(texts.substr(obcEnd, rxEnd - obcEnd));
      textStart = rxEnd;
      std::copy_n(list.values.begin() + static_cast<std::ptrdiff_t>(index * fields), fields,
                  writer->values().begin());
    }
    result.total += list.count;
    list = StagedList{};  // gives its memory back before the next list is copied
  }
  return result;
}

}  // namespace vornal::archive

#include "archive/archive_io.h"

#include <charconv>
#include <cmath>

#include "input/kiss_import.h"
#include "telemetry/record_store.h"

namespace vornal::archive {

IngestReport ingestFiles(Archive& archive, const std::vector<std::string>& files, const std::string& station) {
  IngestReport report;
  const std::unique_ptr<IngestSession> session = archive.beginIngest(station);
  telemetry::RecordStore store;
  input::KissImporter importer(store);
  importer.setDebugLogKept(false);
  importer.setDispatchHook([&](const input::DispatchedFrame& frame) {
    if (frame.record == nullptr) return;  // not reached: the store is emptied before it fills
    session->add(FrameRow{frame.type, frame.decodedBytes, static_cast<std::int64_t>(frame.length),
                          frame.rxTimestamp, parseUtcTime(frame.rxTimestamp), *frame.record});
    // Every record has been handed on, so a full list is simply started again.
    if (store.recordCount(frame.type) == telemetry::kRecordCapacity) store.resetStore();
  });
  for (const std::string& file : files) {
    session->setSource(file);
    if (auto error = importer.readKissFile(file)) report.fileErrors.push_back(std::move(*error));
  }
  if (!report.fileErrors.empty()) return report;  // the session rolls back
  report.counts = session->commit();
  report.committed = true;
  return report;
}

namespace {

std::string escaped(std::string_view text, std::string_view special) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (special.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

std::string escapeMeasurement(std::string_view text) { return escaped(text, ", "); }
std::string escapeKey(std::string_view text) { return escaped(text, ",= "); }
std::string escapeStringValue(std::string_view text) { return escaped(text, "\"\\"); }

std::optional<std::string> influxLine(telemetry::BeaconType type, const std::vector<std::string>& columns,
                                      const ArchivedRecord& record) {
  if (!record.rxInstant) return std::nullopt;
  std::string line = escapeMeasurement(telemetry::beaconName(type));
  line += ",station=";
  line += escapeKey(record.station);
  line += " obc_time=\"";
  line += escapeStringValue(record.record.obcTime);
  line += '"';
  const telemetry::FieldRange range = telemetry::fieldRange(type);
  char number[32];
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const double value = record.record.values[static_cast<std::size_t>(range.first) + i];
    if (!std::isfinite(value)) continue;
    line += ',';
    line += escapeKey(columns[i]);
    line += '=';
    // Shortest text that reads back as the same double.
    const auto [end, ec] = std::to_chars(std::begin(number), std::end(number), value);
    line.append(number, ec == std::errc{} ? end : number);
  }
  line += ' ';
  // Seconds and nine zeros: nanoseconds without overflow up to the year 9999.
  line += std::to_string(*record.rxInstant);
  if (*record.rxInstant != 0) line += "000000000";
  line += '\n';
  return line;
}

}  // namespace vornal::archive

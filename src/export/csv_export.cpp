#include "export/csv_export.h"

#include <optional>
#include <vector>

#include "telemetry/value_text.h"

namespace vornal::exports {

namespace {

// Generous per-entry guess (15 digits, sign, separator, exponent), so a full list
// of 1000 records is built without growing the buffer.
constexpr std::size_t kEntryBytesGuess = 24;
constexpr std::size_t kTimestampBytesGuess = 24;

}  // namespace

void appendCsvHeader(std::string& text, telemetry::BeaconType type) {
  const telemetry::FieldRange range = telemetry::fieldRange(type);
  text += "time;";
  for (telemetry::FieldIndex field = range.first; field <= range.last; ++field) {
    text += telemetry::fieldCaption(field);
    text += ';';
  }
  text += "\r\n";
}

void appendCsvLine(std::string& text, const telemetry::TelemetryRecord& record,
                   telemetry::BeaconType type, char decimalSeparator) {
  const telemetry::FieldRange range = telemetry::fieldRange(type);
  text += record.rxTimestamp;
  text += ';';
  for (telemetry::FieldIndex field = range.first; field <= range.last; ++field) {
    text += telemetry::valueText(record.values[static_cast<std::size_t>(field)], decimalSeparator);
    text += ';';
  }
  text += "\r\n";
}

std::string csvText(const telemetry::RecordStore& store, telemetry::BeaconType type,
                    char decimalSeparator) {
  const telemetry::FieldRange range = telemetry::fieldRange(type);
  const int count = store.recordCount(type);

  std::string text;
  const auto fields = static_cast<std::size_t>(range.size() > 0 ? range.size() : 0);
  text.reserve((static_cast<std::size_t>(count) + 1) *
               (kTimestampBytesGuess + fields * kEntryBytesGuess));

  appendCsvHeader(text, type);
  for (int position = 1; position <= count; ++position) {
    const telemetry::TelemetryRecord* record = store.recordAt(type, position);
    if (record == nullptr) break;
    appendCsvLine(text, *record, type, decimalSeparator);
  }
  return text;
}

bool writeCsvFiles(const telemetry::RecordStore& store, const std::string& inputPath,
                   char decimalSeparator, const StatusCallback& status) {
  auto report = [&status](const std::string& text) {
    if (status) status(text);
  };
  if (inputPath.empty()) {
    report(std::string(kNoInputFile));
    return false;
  }

  std::vector<std::string> written;
  std::vector<std::string> failures;
  for (const telemetry::BeaconType type : telemetry::kBeaconTypes) {
    if (store.recordCount(type) < 1) continue;
    const std::string fileName = csvFileName(inputPath, type);
    const std::optional<std::string> failure =
        writeFileAtomically(fileName, csvText(store, type, decimalSeparator));
    if (failure) {
      failures.push_back(*failure);
    } else {
      written.push_back(writtenMessage(fileName));
    }
  }
  for (const std::string& text : written) report(text);
  for (const std::string& text : failures) report(text);
  return failures.empty();
}

}  // namespace vornal::exports

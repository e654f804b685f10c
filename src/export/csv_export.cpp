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

std::string csvTimeText(std::string_view rxTimestamp) {
  std::string text;
  if (!rxTimestamp.empty() && std::string_view("=+-@").find(rxTimestamp.front()) != std::string_view::npos) {
    text += '\'';
  }
  text += rxTimestamp;
  for (char& c : text) {
    if (c == ';' || c == '\r' || c == '\n' || c == '\0') c = ' ';
  }
  return text;
}

void appendCsvHeader(std::string& text, telemetry::BeaconType type) {
  const telemetry::FieldRange range = telemetry::fieldRange(type);
  text += "time;";
  for (telemetry::FieldIndex field = range.first; field <= range.last; ++field) {
    text += telemetry::fieldCaption(field);
    text += ';';
  }
  text += "\r\n";
}

void appendCsvLine(std::string& text, std::string_view rxTimestamp, std::span<const double> values,
                   char decimalSeparator) {
  text += csvTimeText(rxTimestamp);
  text += ';';
  for (const double value : values) {
    text += telemetry::valueText(value, decimalSeparator);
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
  for (telemetry::RecordPosition position(1); position.value <= count; ++position) {
    const std::optional<telemetry::RecordView> record = store.recordAt(type, position);
    if (!record) break;
    appendCsvLine(text, record->rxTimestamp(), record->values(), decimalSeparator);
  }
  return text;
}

std::vector<FileResult> writeCsvFiles(const telemetry::RecordStore& store,
                                      const std::string& inputPath, char decimalSeparator,
                                      const RunInputs& inputs) {
  std::vector<FileResult> results;
  for (const telemetry::BeaconType type : telemetry::kBeaconTypes) {
    if (store.recordCount(type) < 1) continue;
    FileResult& result = results.emplace_back();
    result.path = csvFileName(inputPath, type);
    result.failure =
        writeFileAtomically(result.path, csvText(store, type, decimalSeparator), inputs);
  }
  return results;
}

}  // namespace vornal::exports

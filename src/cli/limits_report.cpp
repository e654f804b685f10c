#include "cli/limits_report.h"

#include "export/csv_export.h"
#include "export/output_files.h"
#include "telemetry/value_text.h"

namespace vornal::cli {

void appendLimitsHeader(std::string& text) { text += "time;obc_time;type;position;field;value;level;limit;\r\n"; }

void appendLimitsRow(std::string& text, std::string_view rxTimestamp, std::string_view obcTime,
                     telemetry::BeaconType type, long long position, const limits::Finding& finding,
                     char decimalSeparator) {
  text += exports::csvTimeText(rxTimestamp);
  text += ';';
  text += exports::csvTimeText(obcTime);
  text += ';';
  text += std::to_string(type.number);
  text += ';';
  text += std::to_string(position);
  text += ';';
  text += limits::qualifiedFieldName(finding.field);
  text += ';';
  text += telemetry::valueText(finding.value, decimalSeparator);
  text += ';';
  text += limits::levelText(finding.check.level);
  text += ';';
  text += limits::crossedText(finding.check, decimalSeparator);
  text += ";\r\n";
}

std::string limitsFileName(std::string_view inputPath) { return exports::outputBase(inputPath) + "_limits.csv"; }

void LimitsSummary::add(telemetry::BeaconType type, const limits::Finding& finding) {
  const auto slot = telemetry::beaconSlot(type);
  if (!slot) return;
  ++values[static_cast<std::size_t>(*slot)];
  if (finding.check.level == limits::Level::Red) ++red[static_cast<std::size_t>(*slot)];
}

std::vector<std::string> limitsSummaryLines(const LimitsSummary& summary) {
  std::vector<std::string> lines;
  for (std::size_t slot = 0; slot < summary.values.size(); ++slot) {
    if (summary.values[slot] == 0) continue;
    lines.push_back("type " + std::to_string(telemetry::kBeaconTypes[slot].number) + ": " +
                    std::to_string(summary.values[slot]) + (summary.values[slot] == 1 ? " value" : " values") +
                    " out of limits (" + std::to_string(summary.red[slot]) + " red)");
  }
  return lines;
}

StoreLimits storeLimitsText(const telemetry::RecordStore& store, const limits::LimitTable& table,
                            char decimalSeparator) {
  StoreLimits result;
  appendLimitsHeader(result.text);
  std::vector<limits::Finding> findings;
  for (const telemetry::BeaconType type : telemetry::kBeaconTypes) {
    if (table.entries(type).empty()) continue;
    const int count = store.recordCount(type);
    for (telemetry::RecordPosition position(1); position.value <= count; ++position) {
      const std::optional<telemetry::RecordView> record = store.recordAt(type, position);
      if (!record) break;
      findings.clear();
      if (table.check(type, record->values(), findings) == 0) continue;
      for (const limits::Finding& finding : findings) {
        appendLimitsRow(result.text, record->rxTimestamp(), record->obcTime(), type, position.value, finding,
                        decimalSeparator);
        result.summary.add(type, finding);
      }
    }
  }
  return result;
}

}  // namespace vornal::cli

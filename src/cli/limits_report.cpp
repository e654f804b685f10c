/*
 * Builds the text of the file of values out of limits and the per-type summary printed after it.
 * storeLimitsText walks each beacon type that has limit entries and reads that type's records from
 * position 1 up to its count. For each finding of a record it appends one row through
 * appendLimitsRow and counts the finding in a LimitsSummary. limitsSummaryLines later turns those
 * counts into printable lines. The header and every row end in ";" and CR LF, and numbers are
 * written straight into the text rather than through strings of their own.
 */
#include "cli/limits_report.h"

#include <charconv>
#include <iterator>
#include <system_error>

#include "export/csv_export.h"
#include "export/output_files.h"
#include "telemetry/value_text.h"

namespace vornal::cli {

void appendLimitsHeader(std::string& text) { text += "time;obc_time;type;position;field;value;level;limit;\r\n"; }

namespace {

// Rows are many where limits are tight: numbers go into the text in place,
// without a string of their own.
void appendNumber(std::string& text, long long number) {
  char digits[24];
  const auto [end, ec] = std::to_chars(std::begin(digits), std::end(digits), number);
  // If to_chars fails, end falls back to digits, so nothing is appended and the field stays empty.
  // 24 characters hold any long long, since its lowest value takes 20 with the sign.
  text.append(digits, ec == std::errc{} ? end : digits);
}

void appendValue(std::string& text, double value, char decimalSeparator) {
  char digits[telemetry::kValueTextMax];
  // Only the characters that writeValueText reports are appended, so the rest of the uninitialised
  // buffer never reaches the text.
  text.append(digits, telemetry::writeValueText(digits, value, decimalSeparator));
}

}  // namespace

void appendLimitsRow(std::string& text, std::string_view rxTimestamp, std::string_view obcTime,
                     telemetry::BeaconType type, long long position, const limits::Finding& finding,
                     char decimalSeparator) {
  exports::appendCsvTimeText(text, rxTimestamp);
  text += ';';
  exports::appendCsvTimeText(text, obcTime);
  text += ';';
  appendNumber(text, type.number);
  text += ';';
  appendNumber(text, position);
  text += ';';
  text += limits::qualifiedFieldName(finding.field);
  text += ';';
  appendValue(text, finding.value, decimalSeparator);
  text += ';';
  text += limits::levelText(finding.check.level);
  text += ';';
  text += limits::crossedName(finding.check.crossed);
  // A NaN or infinite value has no numeric limit to show, so its limit column holds only the
  // crossed name. Any other crossing is written as the name, a space and the limit value.
  if (finding.check.crossed != limits::Crossed::NotANumber && finding.check.crossed != limits::Crossed::Infinite) {
    text += ' ';
    appendValue(text, finding.check.limit, decimalSeparator);
  }
  text += ";\r\n";
}

std::string limitsFileName(std::string_view inputPath) { return exports::outputBase(inputPath) + "_limits.csv"; }

void LimitsSummary::add(telemetry::BeaconType type, const limits::Finding& finding) {
  const auto slot = telemetry::beaconSlot(type);
  // A type without a slot is not counted in the summary, although its row has already been
  // written.
  if (!slot) return;
  ++values[static_cast<std::size_t>(*slot)];
  if (finding.check.level == limits::Level::Red) ++red[static_cast<std::size_t>(*slot)];
}

std::vector<std::string> limitsSummaryLines(const LimitsSummary& summary) {
  std::vector<std::string> lines;
  for (std::size_t slot = 0; slot < summary.values.size(); ++slot) {
    // A type with no values out of limits gives no line. For example, 3 values with 1 red for type
    // 2 gives "type 2: 3 values out of limits (1 red)", and a count of 1 takes the singular
    // "value".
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
    const std::span<const limits::FieldEntry> own = table.entries(type);
    // A type without limit entries is skipped before any of its records are read.
    if (own.empty()) continue;
    const int count = store.recordCount(type);
    for (telemetry::RecordPosition position(1); position.value <= count; ++position) {
      const std::optional<telemetry::RecordView> record = store.recordAt(type, position);
      // A missing record ends this type's loop, so later positions of the type are not checked.
      if (!record) break;
      // The vector is reused across records; without the clear, the findings of earlier records
      // would be written again.
      findings.clear();
      if (limits::checkEntries(own, record->values(), findings) == 0) continue;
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

#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "limits/limits.h"
#include "telemetry/beacon_definitions.h"
#include "telemetry/record_store.h"

// The file of values out of limits that vornal-decode and vornal-archive
// write alike, and the summary lines they print: one row per value out of
// limits, in the CSV files' form (";" after every entry, CR LF).
namespace vornal::cli {

// "time;obc_time;type;position;field;value;level;limit;" and CR LF.
void appendLimitsHeader(std::string& text);

// One row: the reception time and the on-board time as the CSV files give a
// reception time (neutralised for spreadsheets), the type number, the record's
// position in its type's list, the field's qualified name, the value as the
// CSV files give it, "yellow"/"red", and the limit crossed.
void appendLimitsRow(std::string& text, std::string_view rxTimestamp, std::string_view obcTime,
                     telemetry::BeaconType type, long long position, const limits::Finding& finding,
                     char decimalSeparator);

// "<base>_limits.csv" for an input path, base as every output's (outputBase).
std::string limitsFileName(std::string_view inputPath);

// How many values of each type were out of limits, and how many of them red.
struct LimitsSummary {
  std::array<long long, telemetry::kBeaconTypeCount> values{};
  std::array<long long, telemetry::kBeaconTypeCount> red{};
  void add(telemetry::BeaconType type, const limits::Finding& finding);
};

// One line per type with values out of limits, in the fixed type order:
// "type 2: 3 values out of limits (1 red)".
std::vector<std::string> limitsSummaryLines(const LimitsSummary& summary);

// The whole file for every record of a store (positions 1 up to each type's
// count), and its summary.
struct StoreLimits {
  std::string text;
  LimitsSummary summary;
};
StoreLimits storeLimitsText(const telemetry::RecordStore& store, const limits::LimitTable& table,
                            char decimalSeparator);

}  // namespace vornal::cli

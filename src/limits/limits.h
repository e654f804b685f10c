#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "telemetry/beacon_definitions.h"

// Limits: the range an operator expects of a field, read from a limits file
// and checked alike by the window, the batch command and the archive.
//
// The file holds one field a line, named by its beacon's short name and its
// archive column name ("obc.temperatue_a"):
//     field = red_low yellow_low yellow_high red_high      ("-": no limit)
// "#" starts a comment. A value exactly on a limit is inside it.
namespace vornal::limits {

enum class Level { None, Yellow, Red };

// Which limit a value crossed; the last two are values that are no number at
// all, out of limits (at the red level) for any field that has a limit.
enum class Crossed { RedLow, YellowLow, YellowHigh, RedHigh, NotANumber, Infinite };

// The four limits of one field; a side without a limit holds an infinity, so
// the check needs no test for a missing side.
struct FieldLimits {
  double redLow;
  double yellowLow;
  double yellowHigh;
  double redHigh;
};

// The result of one check; level None means inside every limit.
struct Check {
  Level level = Level::None;
  Crossed crossed = Crossed::RedLow;
  double limit = 0;  // the limit crossed (unused for NotANumber and Infinite)
};

inline Check checkValue(const FieldLimits& limits, double value) {
  // A comparison with NaN is false, so it would pass every limit below.
  if (std::isnan(value)) return {Level::Red, Crossed::NotANumber, 0};
  if (std::isinf(value)) return {Level::Red, Crossed::Infinite, 0};
  if (value < limits.redLow) return {Level::Red, Crossed::RedLow, limits.redLow};
  if (value > limits.redHigh) return {Level::Red, Crossed::RedHigh, limits.redHigh};
  if (value < limits.yellowLow) return {Level::Yellow, Crossed::YellowLow, limits.yellowLow};
  if (value > limits.yellowHigh) return {Level::Yellow, Crossed::YellowHigh, limits.yellowHigh};
  return {};
}

// "yellow" / "red"; empty for None.
std::string_view levelText(Level level);
// "red_low", "yellow_low", "yellow_high", "red_high", "not a number", "infinite".
std::string_view crossedName(Crossed crossed);
// The limit crossed as the outputs give it: "red_high 60", "not a number", "infinite".
std::string crossedText(const Check& check, char decimalSeparator = '.');
// For a person: "5 above the red high limit 60", "not a number", "infinite".
std::string explanation(const Check& check, double value, char decimalSeparator = '.');

// "obc", "eps", "adcs_sensor", ...: the CSV suffix's name; empty for an unknown type.
std::string_view beaconShortName(telemetry::BeaconType type);

// "obc.temperatue_a": the short name and the field's archive column name; empty
// outside 0..kFieldCount-1.
std::string_view qualifiedFieldName(telemetry::FieldIndex field);

// The field a qualified name names, if any.
std::optional<telemetry::FieldIndex> fieldNamed(std::string_view qualifiedName);

// A field that has at least one limit.
struct FieldEntry {
  telemetry::FieldIndex field;
  FieldLimits limits;
  // The range inside every limit, finite on both ends, so that the one test
  // insideLimits settles nearly every value (NaN and infinities fail it).
  double insideLow = 0;
  double insideHigh = 0;
  std::size_t offset = 0;  // the field's place among its type's values
};

// True for a value inside every limit of the entry; a value that fails is
// checked in full with checkValue.
inline bool insideLimits(const FieldEntry& entry, double value) {
  return value >= entry.insideLow && value <= entry.insideHigh;
}

// One value out of limits in a record.
struct Finding {
  telemetry::FieldIndex field;
  double value;
  Check check;
};

// The values of a record (in field order, as RecordView::values) out of the
// limits of its type's entries, appended to `findings`; gives how many. For a
// caller that checks many records of one type with the entries looked up once.
int checkEntries(std::span<const FieldEntry> own, std::span<const double> values, std::vector<Finding>& findings);

// The limits of every field that has one, by beacon type: a record's check is
// a loop over its type's entries only, so fields without limits cost nothing.
class LimitTable {
 public:
  LimitTable() = default;
  // Entries in any order; a field given twice keeps the later one.
  explicit LimitTable(std::vector<FieldEntry> entries);

  bool empty() const { return entries_.empty(); }
  // Every entry, in field order.
  std::span<const FieldEntry> entries() const { return entries_; }
  // The entries of one type, in field order; none for an unknown type.
  std::span<const FieldEntry> entries(telemetry::BeaconType type) const;
  // The limits of one field, or nothing when it has none.
  const FieldLimits* limitsOf(telemetry::FieldIndex field) const;

  // The values of a record of `type` (in field order, as RecordView::values)
  // that are out of limits, appended to `findings`; gives how many.
  int check(telemetry::BeaconType type, std::span<const double> values, std::vector<Finding>& findings) const;
  // Only how many are out of limits.
  int countOutOfLimits(telemetry::BeaconType type, std::span<const double> values) const;

 private:
  std::vector<FieldEntry> entries_;
  // By slot: where the type's entries start and end in entries_.
  std::array<std::size_t, telemetry::kBeaconTypeCount + 1> starts_{};
};

// What reading a limits file gave: the table of the good lines, and one text
// per line that was skipped or overridden ("line 7: ...").
struct ParsedLimits {
  LimitTable table;
  std::vector<std::string> problems;
};

ParsedLimits parseLimits(std::string_view text);

// A limits file is read up to this size; lines past it are ignored.
inline constexpr std::size_t kMaxLimitsFileSize = std::size_t{1} << 20;

// The file as text, or the reason it cannot be read ("<path> could not be
// read: <reason>"); anything but a regular file once links are followed is
// refused (a FIFO would block, a device never ends). Only the first
// kMaxLimitsFileSize bytes are read; a UTF-8 byte order mark is skipped.
struct LimitsFile {
  ParsedLimits limits;
  std::optional<std::string> error;
};
LimitsFile readLimitsFile(const std::string& path);

}  // namespace vornal::limits

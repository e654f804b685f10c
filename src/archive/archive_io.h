#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "input/text_frames.h"

// Between KISS files and the archive, and between the archive and export files.
namespace vornal::archive {

struct IngestReport {
  IngestCounts counts;
  std::vector<std::string> fileErrors;  // "<path> could not be read: <reason>"
  // "<path>: 3 lines skipped, the first at line 17", for text files with lines
  // that are not frames; the rest of such a file is added.
  std::vector<std::string> skippedLines;
  // "<path>: no frames found (read as kiss)", for files that were not empty
  // and gave no frame at all.
  std::vector<std::string> noFrames;
  bool committed = false;               // false: the archive is as it was
};

// Decodes the files (KISS or text, each told by its content unless `format` is
// given) as one import (reception times carry over from file to file,
// short frames keep earlier frames' bytes) and adds every data frame of a known
// type, without the import store's limit per type. All or nothing: a file that
// cannot be read stores nothing at all. Archive failures throw ArchiveError.
IngestReport ingestFiles(Archive& archive, const std::vector<std::string>& files, const std::string& station,
                         std::optional<input::InputFormat> format = std::nullopt);

// As ingestFiles for the bytes of one file already in memory; `source` names
// them in the archive as a file's path would.
IngestReport ingestBytes(Archive& archive, std::span<const std::uint8_t> bytes, const std::string& source,
                         const std::string& station, std::optional<input::InputFormat> format = std::nullopt);

// Why a record gets no line-protocol line.
enum class InfluxOmission {
  kNone,
  kNoTime,           // its reception time did not parse
  kTimeOutOfRange,   // before 1677-09-21 00:12:44 or after 2262-04-11 23:47:16 UTC:
                     // not a signed 64-bit count of nanoseconds
  kStationNotText,   // its station name holds a control character (a line break
                     // cannot be written in a tag value, escaped or not)
};

// The reception instants (seconds since 1970 UTC) line protocol can carry.
inline constexpr std::int64_t kInfluxFirstSecond = -9223372036;
inline constexpr std::int64_t kInfluxLastSecond = 9223372036;

// One InfluxDB line-protocol line (ended by "\n") of an archived record,
// appended to `out`: measurement = beacon name, tag station (left out when the
// name is empty, as the protocol wants), a field per value (by column name;
// NaN and infinities, which the protocol cannot carry, are left out) and the
// on-board time as a string field, timestamp = the reception instant in ns.
// Nothing is appended, and the reason given, for a record that cannot be one.
InfluxOmission appendInfluxLine(std::string& out, telemetry::BeaconType type,
                                const std::vector<std::string>& columns, const ArchivedRecord& record);

// appendInfluxLine as a line of its own; nothing for a record that has none.
std::optional<std::string> influxLine(telemetry::BeaconType type, const std::vector<std::string>& columns,
                                      const ArchivedRecord& record);

// Line-protocol escapes, each with a backslash: measurement (comma, space),
// tag key/value and field key (comma, equals sign, space), string field value
// (double quote); a backslash itself in every one of them, since two
// backslashes read as one and a lone one before a separator would escape it.
std::string escapeMeasurement(std::string_view text);
std::string escapeKey(std::string_view text);
std::string escapeStringValue(std::string_view text);

}  // namespace vornal::archive

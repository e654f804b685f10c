#pragma once

#include <string>

#include "export/output_files.h"
#include "telemetry/field_catalogue.h"
#include "telemetry/record_store.h"

// The CSV export: every record of the store, one semicolon-separated file per
// beacon type that has records, named after the input file.
namespace vornal::exports {

// The whole file of one type: "time;" and every caption of the type's range, then
// one line per record (rxTimestamp as stored, then valueText of each value); every
// entry is followed by ";" and every line ends with CR LF. An unknown type gives
// the bare header "time;".
std::string csvText(const telemetry::RecordStore& store, telemetry::BeaconType type,
                    char decimalSeparator);

// The pieces of csvText, for writers that do not hold their records in a store
// (the mission archive): the header line, and one record's data line.
void appendCsvHeader(std::string& text, telemetry::BeaconType type);
void appendCsvLine(std::string& text, const telemetry::TelemetryRecord& record,
                   telemetry::BeaconType type, char decimalSeparator);

// Writes csvText of every type that has records, in the fixed type order, to
// csvFileName(inputPath, type); a type without records gets no file and any old file
// of its name stays as it is. Each file gives one status text: all
// "... has been written" texts first, then the failure texts, so that a display
// which keeps only the last text ends on a failure when there was one. An empty
// inputPath gives "no input file" and writes nothing. True when every file that was
// due has been written.
bool writeCsvFiles(const telemetry::RecordStore& store, const std::string& inputPath,
                   char decimalSeparator, const StatusCallback& status);

}  // namespace vornal::exports

#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "export/output_files.h"
#include "telemetry/beacon_definitions.h"
#include "telemetry/record_store.h"

// The CSV export: every record of the store, one semicolon-separated file per
// beacon type that has records, named after the input file.
namespace vornal::exports {

// The reception time as a CSV entry: the timestamp frame's bytes as they came,
// except that ";", CR, LF and NUL become a blank (they would break the row) and a
// text starting with "=", "+", "-" or "@" gets a leading "'" (a spreadsheet would
// take it for a formula). Ordinary times pass unchanged.
std::string csvTimeText(std::string_view rxTimestamp);

// The whole file of one type: "time;" and every caption of the type's range, then
// one line per record (csvTimeText of rxTimestamp, then valueText of each value);
// every entry is followed by ";" and every line ends with CR LF. An unknown type
// gives the bare header "time;".
std::string csvText(const telemetry::RecordStore& store, telemetry::BeaconType type,
                    char decimalSeparator);

// The pieces of csvText, for writers that do not hold their records in a store
// (the mission archive): the header line, and one record's data line.
void appendCsvHeader(std::string& text, telemetry::BeaconType type);
void appendCsvLine(std::string& text, std::string_view rxTimestamp, std::span<const double> values,
                   char decimalSeparator);

// csvText handed to `put` in pieces, made as they are written: the whole file is
// never held at once. Stops early once put returns false.
void writeCsvText(const telemetry::RecordStore& store, telemetry::BeaconType type,
                  char decimalSeparator, const ContentSink& put);

// One job per type that has records, in the fixed type order: csvFileName and
// writeCsvText. The jobs refer to the store, which must outlive them.
std::vector<OutputJob> csvJobs(const telemetry::RecordStore& store, const std::string& inputPath,
                               char decimalSeparator);

// Writes csvText of every type that has records, in the fixed type order, to
// csvFileName(inputPath, type) with writeFileAtomically; a type without records
// gets no file and any old file of its name stays as it is. One result per file
// due, in that order. inputPath must not be empty (the front ends say
// kNoInputFile then).
std::vector<FileResult> writeCsvFiles(const telemetry::RecordStore& store,
                                      const std::string& inputPath, char decimalSeparator,
                                      const RunInputs& inputs = {});

}  // namespace vornal::exports

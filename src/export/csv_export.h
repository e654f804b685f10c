#pragma once

#include <memory>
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
// text starting with "=", "+", "-", "@", TAB or CR gets a leading "'" (a
// spreadsheet would take it for a formula). Ordinary times pass unchanged.
std::string csvTimeText(std::string_view rxTimestamp);
// csvTimeText appended to text, for writers of many rows.
void appendCsvTimeText(std::string& text, std::string_view rxTimestamp);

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

// The CSV files of a store that an import is filling, made while it fills: a
// type's file is opened when its first record is complete, and its lines are
// made and written on a helper thread as the records come, so that little of
// the CSV work is left when the import ends. The files are those of csvJobs.
class CsvFilesWhileImporting {
 public:
  // Starts the helper; the store must outlive this object.
  CsvFilesWhileImporting(const telemetry::RecordStore& store, std::string inputPath,
                         char decimalSeparator, RunInputs inputs);
  CsvFilesWhileImporting(const CsvFilesWhileImporting&) = delete;
  CsvFilesWhileImporting& operator=(const CsvFilesWhileImporting&) = delete;
  // Stops the helper; files not handed on are dropped, leaving nothing behind.
  ~CsvFilesWhileImporting();

  // Once the import is done: the rest of every file is made, on this thread and
  // the helper side by side, and the jobs of csvJobs(store, inputPath,
  // decimalSeparator) come back in its order. A file made already is a staged
  // job whose file this object owns (it must outlive the jobs); a file that
  // could not be opened, or is a device or FIFO, is an ordinary job, so that
  // writeFilesAtomically tries it in its turn and names the failure.
  std::vector<OutputJob> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Writes csvText of every type that has records, in the fixed type order, to
// csvFileName(inputPath, type) with writeFileAtomically; a type without records
// gets no file and any old file of its name stays as it is. One result per file
// due, in that order. inputPath must not be empty (the front ends say
// kNoInputFile then).
std::vector<FileResult> writeCsvFiles(const telemetry::RecordStore& store,
                                      const std::string& inputPath, char decimalSeparator,
                                      const RunInputs& inputs = {});

}  // namespace vornal::exports

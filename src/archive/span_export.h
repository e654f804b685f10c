#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/span_pages.h"
#include "archive/span_reader.h"
#include "export/output_files.h"

// The CSV files of an archive span written straight from the archive, a
// record at a time: the bytes the CSV export of the same span loaded into a
// store gives, without the store.
namespace vornal::archive {

// Records written so far, of `expected`; false stops the export.
using ExportProgress = std::function<bool(std::int64_t written, std::int64_t expected)>;

// One file per type with records in `index` (the span as opened), in the
// fixed type order, named csvFileName(inputPath, type), each type's records
// streamed from the archive by the span's query. The files are put in place
// together once all are made, so a failure or a stop midway leaves every
// earlier file as it was. One result per file; throws ArchiveError on a
// failure of the archive and SpanReadStopped when `progress` said stop.
std::vector<exports::FileResult> writeSpanCsvFiles(Archive& archive, const SpanQuery& query, const SpanIndex& index,
                                                   const std::string& inputPath, char decimalSeparator,
                                                   const exports::RunInputs& inputs,
                                                   const ExportProgress& progress = {});

}  // namespace vornal::archive

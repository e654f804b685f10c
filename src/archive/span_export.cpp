/*
 * Streams each type's records of a span from the archive into its own staged CSV file, then places
 * all the files only after every type has been read. Types with no ids in the index get no file.
 * Each file's text is collected and written in pieces of about 64 KiB.
 */
#include "archive/span_export.h"

#include <memory>
#include <optional>

#include "export/csv_export.h"

namespace vornal::archive {

namespace {

// Pieces of about this size go to the file.
constexpr std::size_t kPieceBytes = std::size_t{1} << 16;
// Progress is asked every 1024 records, counted over all types together.
constexpr std::int64_t kProgressEvery = 1024;

}  // namespace

std::vector<exports::FileResult> writeSpanCsvFiles(Archive& archive, const SpanQuery& query, const SpanIndex& index,
                                                   const std::string& inputPath, char decimalSeparator,
                                                   const exports::RunInputs& inputs, const ExportProgress& progress) {
  struct File {
    std::string path;
    std::unique_ptr<exports::StagedFile> staged = std::make_unique<exports::StagedFile>();
    std::optional<std::string> failure;
  };
  std::vector<File> files;
  std::int64_t expected = index.total;
  std::int64_t written = 0;
  for (std::size_t slot = 0; slot < telemetry::kBeaconTypes.size(); ++slot) {
    if (index.ids[slot].empty()) continue;
    const telemetry::BeaconType type = telemetry::kBeaconTypes[slot];
    File& file = files.emplace_back();
    file.path = exports::csvFileName(inputPath, type);
    file.failure = file.staged->open(file.path, inputs);
    if (file.failure) continue;
    std::string text;
    exports::appendCsvHeader(text, type);
    bool ok = true;
    const ExportQuery typeQuery{type, query.from, query.toExclusive, query.station, query.eachReception};
    archive.exportRecords(typeQuery, [&](const ArchivedRecord& record) {
      if (!ok) return;
      exports::appendCsvLine(text, record.record.rxTimestamp, record.record.values, decimalSeparator);
      if (text.size() >= kPieceBytes) {
        ok = file.staged->write(text);
        text.clear();
      }
      ++written;
      // The archive may give more records than the index counted, so the expected figure is raised
      // to what has been written: with 1000 counted and 1024 written, the callback gets 1024 of
      // 1024.
      if (progress && written % kProgressEvery == 0 && !progress(written, std::max(expected, written))) {
        throw SpanReadStopped();
      }
    });
    if (ok && !text.empty()) file.staged->write(text);
  }
  std::vector<exports::FileResult> results;
  results.reserve(files.size());
  // Placing comes after every type is read, so a throw from the archive or a stop leaves no file
  // placed; a file that failed to open keeps that failure and is not placed.
  for (File& file : files) {
    if (!file.failure) file.failure = file.staged->place();
    results.push_back({file.path, file.failure});
  }
  return results;
}

}  // namespace vornal::archive

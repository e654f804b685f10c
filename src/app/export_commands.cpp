#include "app/export_commands.h"

#include <string>
#include <vector>

#include <memory>
#include <optional>

#include <QFile>

#include "app/archive_work.h"
#include "archive/span_export.h"
#include "document/decoder_document.h"
#include "export/csv_export.h"
#include "export/output_files.h"

namespace vornal::app {
namespace {

// Status texts hold paths, which the document handed to the importer in the
// local 8-bit encoding, and reasons from the C library in the same encoding.
QString statusText(const std::string& status) {
  return QString::fromLocal8Bit(status.data(), static_cast<qsizetype>(status.size()));
}

QStringList statusLines(const std::vector<exports::FileResult>& results) {
  QStringList lines;
  for (const exports::FileResult& result : results) {
    if (!result.failure) lines << statusText(exports::writtenMessage(result.path));
  }
  for (const exports::FileResult& result : results) {
    if (result.failure) lines << statusText(*result.failure);
  }
  return lines;
}

// The files the last import read and the input path: no export replaces one of them.
exports::RunInputs importedFiles(const document::DecoderDocument& document) {
  exports::RunInputs inputs;
  for (const QString& path : document.fileList()) inputs.add(QFile::encodeName(path).toStdString());
  inputs.add(document.inputPath());
  return inputs;
}

// A span read on demand is written straight from the archive, off the
// window's thread: it holds no store of its records.
QStringList writeSpanCsvFiles(const document::DecoderDocument& document, QWidget* window) {
  const document::ArchiveSpan& span = *document.archiveSpan();
  struct Written {
    std::vector<exports::FileResult> results;
    std::optional<std::string> failure;
  };
  auto written = std::make_shared<Written>();
  // Shared with the thread, which may outlive a Cancel.
  const std::shared_ptr<const archive::SpanIndex> index = document.spanRecords()->sharedIndex();
  const WorkEnd end = runOffWindowThread(
      window, QStringLiteral("Writing the CSV files\u2026"), OnCancel::WaitForJob,
      [written, index, connect = span.connect, query = span.query, inputPath = document.inputPath(),
       separator = document.decimalSeparator(), inputs = importedFiles(document)](WorkProgress& progress) {
        try {
          const std::unique_ptr<archive::Archive> archive = connect();
          const WorkProgress::Attached attached(progress, *archive);
          written->results = archive::writeSpanCsvFiles(*archive, query, *index, inputPath, separator, inputs,
                                                        [&progress](std::int64_t done, std::int64_t expected) {
                                                          progress.total = expected;
                                                          progress.done = done;
                                                          return !progress.cancelled;
                                                        });
        } catch (const archive::SpanReadStopped&) {
          written->results.clear();
        } catch (const archive::ArchiveCancelled&) {
          written->results.clear();
        } catch (const std::exception& error) {
          written->failure = error.what();
        }
      });
  if (end == WorkEnd::Abandoned) return {};  // the job may still be at work
  if (written->failure) return {QString::fromStdString(*written->failure)};
  if (end == WorkEnd::Cancelled && written->results.empty()) {
    return {QStringLiteral("writing the CSV files cancelled; no file was replaced")};
  }
  return statusLines(written->results);
}

}  // namespace

QStringList writeCsvFiles(const document::DecoderDocument& document, QWidget* window) {
  const std::string& inputPath = document.inputPath();
  if (inputPath.empty()) return {statusText(std::string(exports::kNoInputFile))};
  if (document.spanRecords() != nullptr && document.archiveSpan() != nullptr) {
    return writeSpanCsvFiles(document, window);
  }
  return statusLines(exports::writeCsvFiles(document.store(), inputPath,
                                            document.decimalSeparator(), importedFiles(document)));
}

QStringList writeTlmReport(const document::DecoderDocument& document,
                           const exports::ShownValues& shown) {
  const std::string& inputPath = document.inputPath();
  if (inputPath.empty()) return {statusText(std::string(exports::kNoInputFile))};
  if (const document::SpanRecordCache* span = document.spanRecords()) {
    // The report names each type that has records, and prints what the boxes
    // show: a record per type stands for the span's.
    telemetry::RecordStore types(1);
    for (const telemetry::BeaconType type : telemetry::kBeaconTypes) {
      if (span->recordCount(type) > 0) types.appendRecord(type);
    }
    return statusLines({exports::writeTlmReport(types, inputPath, shown, importedFiles(document))});
  }
  return statusLines(
      {exports::writeTlmReport(document.store(), inputPath, shown, importedFiles(document))});
}

}  // namespace vornal::app

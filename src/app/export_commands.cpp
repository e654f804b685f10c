#include "app/export_commands.h"

#include <string>
#include <vector>

#include <QFile>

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

}  // namespace

QStringList writeCsvFiles(const document::DecoderDocument& document) {
  const std::string& inputPath = document.inputPath();
  if (inputPath.empty()) return {statusText(std::string(exports::kNoInputFile))};
  return statusLines(exports::writeCsvFiles(document.store(), inputPath,
                                            document.decimalSeparator(), importedFiles(document)));
}

QStringList writeTlmReport(const document::DecoderDocument& document,
                           const exports::ShownValues& shown) {
  const std::string& inputPath = document.inputPath();
  if (inputPath.empty()) return {statusText(std::string(exports::kNoInputFile))};
  return statusLines(
      {exports::writeTlmReport(document.store(), inputPath, shown, importedFiles(document))});
}

}  // namespace vornal::app

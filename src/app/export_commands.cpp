#include "app/export_commands.h"

#include <cstddef>
#include <string>
#include <vector>

#include <QAction>
#include <QFile>
#include <QLineEdit>

#include "app/main_window.h"
#include "export/csv_export.h"
#include "export/decimal_separator.h"
#include "export/output_files.h"
#include "export/tlm_report.h"

namespace vornal::app {
namespace {

// Status texts hold paths, which the window handed to the importer in the
// local 8-bit encoding, and reasons from the C library in the same encoding.
void showStatus(MainWindow& window, const std::string& status) {
  window.statusBox()->setText(
      QString::fromLocal8Bit(status.data(), static_cast<qsizetype>(status.size())));
}

// Text4 keeps one line: every "has been written" first, then the failures, so
// that it ends on a failure when there was one.
void showResults(MainWindow& window, const std::vector<exports::FileResult>& results) {
  for (const exports::FileResult& result : results) {
    if (!result.failure) showStatus(window, exports::writtenMessage(result.path));
  }
  for (const exports::FileResult& result : results) {
    if (result.failure) showStatus(window, *result.failure);
  }
}

// The files the last import read and the input path: no export replaces one of them.
exports::RunInputs importedFiles(MainWindow& window) {
  exports::RunInputs inputs;
  for (const QString& path : window.fileList()) inputs.add(QFile::encodeName(path).toStdString());
  inputs.add(window.importer().inputPath());
  return inputs;
}

}  // namespace

void writeCsvFiles(MainWindow& window) {
  const std::string& inputPath = window.importer().inputPath();
  if (inputPath.empty()) {
    showStatus(window, std::string(exports::kNoInputFile));
    return;
  }
  showResults(window, exports::writeCsvFiles(window.store(), inputPath,
                                             exports::decimalSeparatorFromEnvironment(),
                                             importedFiles(window)));
}

void writeTlmReport(MainWindow& window) {
  const std::string& inputPath = window.importer().inputPath();
  if (inputPath.empty()) {
    showStatus(window, std::string(exports::kNoInputFile));
    return;
  }
  // The report is a snapshot of the boxes, so it holds whatever they show now,
  // including a text the user typed into one.
  exports::ShownValues shown;
  const view::ViewerWidgets widgets = window.viewerWidgets();
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (const QLineEdit* box = widgets.text1[i]) {
      shown[i] = box->text().toLatin1().toStdString();
    }
  }
  showResults(window,
              {exports::writeTlmReport(window.store(), inputPath, shown, importedFiles(window))});
}

void connectExportCommands(MainWindow& window) {
  QObject::connect(window.writeCsvAction(), &QAction::triggered, &window,
                   [&window] { writeCsvFiles(window); });
  QObject::connect(window.writeTlmAction(), &QAction::triggered, &window,
                   [&window] { writeTlmReport(window); });
}

}  // namespace vornal::app

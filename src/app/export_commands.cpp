#include "app/export_commands.h"

#include <cstddef>
#include <string>

#include <QAction>
#include <QLineEdit>
#include <QLocale>

#include "app/main_window.h"
#include "export/csv_export.h"
#include "export/tlm_report.h"

namespace vornal::app {
namespace {

// Status texts hold paths, which the window handed to the importer in the
// local 8-bit encoding, and reasons from the C library in the same encoding.
exports::StatusCallback statusToText4(MainWindow& window) {
  QLineEdit* text4 = window.statusBox();
  return [text4](const std::string& status) {
    text4->setText(QString::fromLocal8Bit(status.data(), static_cast<qsizetype>(status.size())));
  };
}

// The core takes one Latin-1 character; a wider separator falls back to ".",
// as in the viewer, so files and boxes agree.
char latin1DecimalSeparator(const QString& separator) {
  if (separator.size() == 1 && separator.front().unicode() <= 0xFF) {
    return static_cast<char>(separator.front().unicode());
  }
  return '.';
}

}  // namespace

void writeCsvFiles(MainWindow& window) {
  const char separator = latin1DecimalSeparator(QLocale::system().decimalPoint());
  exports::writeCsvFiles(window.store(), window.importer().inputPath(), separator,
                         statusToText4(window));
}

void writeTlmReport(MainWindow& window) {
  // The report is a snapshot of the boxes, so it holds whatever they show now,
  // including a text the user typed into one.
  exports::ShownValues shown;
  const view::ViewerWidgets widgets = window.viewerWidgets();
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (const QLineEdit* box = widgets.text1[i]) {
      shown[i] = box->text().toLatin1().toStdString();
    }
  }
  exports::writeTlmReport(window.store(), window.importer().inputPath(), shown,
                          statusToText4(window));
}

void connectExportCommands(MainWindow& window) {
  QObject::connect(window.writeCsvAction(), &QAction::triggered, &window,
                   [&window] { writeCsvFiles(window); });
  QObject::connect(window.writeTlmAction(), &QAction::triggered, &window,
                   [&window] { writeTlmReport(window); });
}

}  // namespace vornal::app

// vornal-decoder FILE...: the desktop program. Files named on the command line
// are read at start-up as if they had been chosen with "Open KISS File".
#include <QApplication>
#include <QLayout>
#include <QLocale>
#include <QStringList>
#include <QTimer>

#include "app/main_window.h"
#include "view/record_viewer.h"
#include "view/trend_chart.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  // One look on every desktop, matching the layout's measures.
  QApplication::setStyle(QStringLiteral("Fusion"));

  vornal::app::MainWindow window(QCoreApplication::applicationDirPath());

  // The record viewer and its chart work on the window's controls and store.
  auto* chart = new vornal::view::TrendChart(window.chartArea());
  window.chartArea()->layout()->addWidget(chart);
  vornal::view::ViewerWidgets widgets = window.viewerWidgets();
  widgets.chart = chart;
  vornal::view::RecordViewer viewer(widgets, window.store(), QLocale::system().decimalPoint());
  window.setRefreshHook([&viewer] { viewer.importFileDone(); });

  window.show();

  const QStringList files = QCoreApplication::arguments().mid(1);
  if (!files.isEmpty()) {
    QTimer::singleShot(0, &window, [&window, files] { window.importFiles(files); });
  }
  return application.exec();
}

// vornal-decoder FILE...: the desktop program. Files named on the command line
// are read at start-up as if they had been chosen with "Open KISS File".
#include <QApplication>
#include <QStringList>
#include <QTimer>

#include "app/decoder_program.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  // One look on every desktop, matching the layout's measures.
  QApplication::setStyle(QStringLiteral("Fusion"));

  vornal::app::DecoderProgram program(QCoreApplication::applicationDirPath());
  vornal::app::MainWindow& window = program.window();
  window.show();

  const QStringList files = QCoreApplication::arguments().mid(1);
  if (!files.isEmpty()) {
    QTimer::singleShot(0, &window, [&window, files] { window.importFiles(files); });
  }
  return application.exec();
}

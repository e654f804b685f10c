// vornal-decoder [FILE...]: the desktop program. Files named on the command line
// are read at start-up as if they had been chosen with "Open KISS File";
// --connect HOST:PORT starts a live reception as "Connect KISS Server…" would,
// into a new capture file in the home folder.
// --version and --help print and exit before any window or display is needed.
#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QStringList>
#include <QTimer>

#include <cstdio>

#include "app/decoder_program.h"
#include "app/live_reception.h"
#include "version.h"

namespace {

constexpr int kExitUsage = 2;

QString versionText() {
  return QStringLiteral("vornal-decoder ") + QString::fromUtf8(vornal::kVersion) +
         QLatin1Char('\n');
}

void print(std::FILE* stream, const QString& text) {
  std::fputs(text.toLocal8Bit().constData(), stream);
}

// The help text names the program as it is installed, whatever path started it
// (and before QApplication exists, Qt knows no name at all).
QString usageText(const QCommandLineParser& parser) {
  QString text = parser.helpText();
  const QString usage = QStringLiteral("Usage: ");
  const qsizetype end = text.indexOf(QStringLiteral(" [options]"));
  if (text.startsWith(usage) && end > usage.size()) {
    text.replace(usage.size(), end - usage.size(), QStringLiteral("vornal-decoder"));
  }
  return text;
}

struct CommandLine {
  QCommandLineParser parser;
  QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                          QStringLiteral("Show this text and exit.")};
  QCommandLineOption version{QStringLiteral("version"),
                             QStringLiteral("Show the version and exit.")};
  QCommandLineOption connect{QStringLiteral("connect"),
                             QStringLiteral("Receive live from the KISS server at HOST:PORT "
                                            "(an IPv6 address in brackets)."),
                             QStringLiteral("HOST:PORT")};

  CommandLine() {
    parser.setApplicationDescription(QStringLiteral(
        "VORNAL-1 Telemetry Decoder: browse, chart and export the beacons of VORNAL-1.\n"
        "Settings: conf.ini next to the program, else "
        "$XDG_CONFIG_HOME/vornal-decoder/conf.ini (~/.config/vornal-decoder/conf.ini)."));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(connect);
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("KISS files to read at start-up."),
                                 QStringLiteral("[FILE...]"));
  }
};

}  // namespace

int main(int argc, char* argv[]) {
  // --version and --help first, without QApplication: they must work where
  // there is no display. Qt's own options (-platform, -style, ...) are not
  // known yet here, so errors wait for the second reading below.
  {
    CommandLine early;
    QStringList raw;
    for (int i = 0; i < argc; ++i) {
      raw << QString::fromLocal8Bit(argv[i]);
    }
    early.parser.parse(raw);
    if (early.parser.isSet(early.help)) {
      print(stdout, usageText(early.parser));
      return 0;
    }
    if (early.parser.isSet(early.version)) {
      print(stdout, versionText());
      return 0;
    }
  }

  QApplication application(argc, argv);
  // One look on every desktop, matching the layout's measures.
  QApplication::setStyle(QStringLiteral("Fusion"));

  // QApplication has taken its own options out; what is left is ours.
  CommandLine commandLine;
  if (!commandLine.parser.parse(QCoreApplication::arguments())) {
    print(stderr, QStringLiteral("vornal-decoder: ") + commandLine.parser.errorText() +
                      QStringLiteral("\n\n") + usageText(commandLine.parser));
    return kExitUsage;
  }

  vornal::app::LiveSettings live;
  if (commandLine.parser.isSet(commandLine.connect)) {
    const QString server = commandLine.parser.value(commandLine.connect);
    if (!vornal::app::parseServerText(server, live)) {
      print(stderr, QStringLiteral("vornal-decoder: --connect needs HOST:PORT, not \"") + server +
                        QStringLiteral("\"\n\n") + usageText(commandLine.parser));
      return kExitUsage;
    }
  }

  vornal::app::DecoderProgram program(QCoreApplication::applicationDirPath());
  program.archive().rememberChoicesIn(vornal::app::desktopStateFile());
  vornal::app::MainWindow& window = program.window();
  window.show();

  const QStringList files = commandLine.parser.positionalArguments();
  if (!files.isEmpty()) {
    QTimer::singleShot(0, &window, [&window, files] { window.importFiles(files); });
  }
  if (commandLine.parser.isSet(commandLine.connect)) {
    live.capturePath =
        vornal::app::defaultCapturePath(QDir::homePath(), QDateTime::currentDateTimeUtc());
    // After the files: their import would otherwise end the reception at once.
    QTimer::singleShot(0, &window, [&program, live] { program.live().start(live); });
  }
  return application.exec();
}

// "Write CSV File" and "Write TLM File" in the whole program: after an import
// through the window, the files land next to the last file read, hold what the
// store and the value boxes hold, and every outcome is named in Text4.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/decoder_program.h"
#include "app/main_window.h"
#include "export/csv_export.h"
#include "export/decimal_separator.h"
#include "export/output_files.h"
#include "export/tlm_report.h"
#include "telemetry/beacon_definitions.h"
#include "tools/pass_generator.h"

using vornal::app::DecoderProgram;
using vornal::app::MainWindow;
using vornal::telemetry::BeaconType;
using vornal::telemetry::kBeaconTypes;

namespace {

constexpr int kCountPerFile = 12;
constexpr char kSeparator = ',';  // the locale main() builds and sets

std::string local8Bit(const QString& path) { return QFile::encodeName(path).toStdString(); }
QString fromLocal8Bit(const std::string& path) { return QFile::decodeName(path.c_str()); }

QByteArray readAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QByteArray("<unreadable>");
  return file.readAll();
}

void writeAll(const QString& path, const std::vector<std::uint8_t>& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())) !=
          static_cast<qint64>(bytes.size())) {
    qFatal("cannot write %s", qPrintable(path));
  }
}

std::vector<std::uint8_t> pass(std::uint64_t seed, std::uint32_t startTime) {
  vornal::tools::PassOptions options;
  options.countPerType = kCountPerFile;
  options.timestampEvery = 5;
  options.seed = seed;
  options.startTime = startTime;
  return vornal::tools::generatePass(options);
}

QString csvPath(const QString& input, BeaconType type) {
  return fromLocal8Bit(vornal::exports::csvFileName(local8Bit(input), type));
}

QString tlmPath(const QString& input) {
  return fromLocal8Bit(vornal::exports::tlmFileName(local8Bit(input)));
}

QSet<QString> entriesOf(const QString& folder) {
  const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  return QSet<QString>(names.begin(), names.end());
}

}  // namespace

class ExportCommandsTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // A dot in the folder name: only the file name's first dot cuts the base.
    folder_ = dir_->filePath(QStringLiteral("run.1"));
    QVERIFY(QDir().mkpath(folder_));
    first_ = QDir(folder_).filePath(QStringLiteral("early.kss"));
    last_ = QDir(folder_).filePath(QStringLiteral("pass.17.kss"));
    writeAll(first_, pass(1, vornal::tools::kDefaultStartTime));
    writeAll(last_, pass(2, vornal::tools::kDefaultStartTime + 3600));
    program_ = std::make_unique<DecoderProgram>(dir_->path());
  }

  void cleanup() {
    program_.reset();
    dir_.reset();
  }

  void localeHasADecimalComma() {
    // Without it, a command that ignored the locale would pass every test here.
    QCOMPARE(vornal::exports::decimalSeparatorFromEnvironment(), kSeparator);
  }

  void commandsBeforeAnyImportNeedAFile() {
    MainWindow& window = program_->window();
    for (QAction* command : {window.writeCsvAction(), window.writeTlmAction()}) {
      statusBox()->setText(QStringLiteral("before"));
      command->trigger();
      QCOMPARE(statusBox()->text(), QStringLiteral("no input file"));
    }
    QCOMPARE(entriesOf(folder_), (QSet<QString>{QStringLiteral("early.kss"),
                                                QStringLiteral("pass.17.kss")}));
  }

  void csvFilesHoldTheStoreNamedAfterTheLastFile() {
    MainWindow& window = program_->window();
    window.importFiles({first_, last_});
    window.writeCsvAction()->trigger();

    QSet<QString> expected{QStringLiteral("early.kss"), QStringLiteral("pass.17.kss")};
    for (BeaconType type : kBeaconTypes) {
      const QString path = csvPath(last_, type);
      QVERIFY2(QFileInfo(path).fileName().startsWith(QStringLiteral("pass_")), qPrintable(path));
      expected << QFileInfo(path).fileName();
      const QByteArray content = readAll(path);
      QCOMPARE(content, QByteArray::fromStdString(
                            vornal::exports::csvText(program_->document().store(), type, kSeparator)));
      // Both files' records, each line ended by CR LF, below the header.
      QCOMPARE(content.count("\r\n"), 2 * kCountPerFile + 1);
    }
    // Tenths of a degree, written with the comma.
    const QString obc = QString::fromLatin1(readAll(csvPath(last_, BeaconType(1))));
    QVERIFY(obc.contains(QRegularExpression(QStringLiteral(";\\d+,\\d;"))));
    QVERIFY(!obc.contains(QLatin1Char('.')));
    QCOMPARE(entriesOf(folder_), expected);
    QCOMPARE(statusBox()->text(), csvPath(last_, BeaconType(26)) + QStringLiteral(" has been written"));
  }

  void tlmReportShowsTheBoxesAsDisplayed() {
    MainWindow& window = program_->window();
    window.importFiles({first_, last_});
    constexpr int kPosition = 7;
    window.findChild<QScrollBar*>(QStringLiteral("HScroll1"))->setValue(kPosition);
    // A text typed into a box is reported as it stands, one byte per character.
    QLineEdit* temperature = window.findChild<QLineEdit*>(QStringLiteral("Text1_1"));
    temperature->setText(QStringLiteral("hand \u00e9"));

    window.writeTlmAction()->trigger();

    vornal::exports::ShownValues shown =
        vornal::exports::shownValuesAtPosition(program_->document().store(), kPosition, kSeparator);
    QVERIFY(shown != vornal::exports::shownValuesAtPosition(program_->document().store(), 1, kSeparator));
    shown[1] = "hand \xE9";
    const QByteArray report = readAll(tlmPath(last_));
    QCOMPARE(report,
             QByteArray::fromStdString(vornal::exports::tlmReportText(program_->document().store(), shown)));
    QVERIFY(report.contains("\r\nTemperatue A          : hand \xE9 C\r\n"));
    QCOMPARE(statusBox()->text(), tlmPath(last_) + QStringLiteral(" has been written"));
  }

  void anInputIsNeverReplaced() {
    // A KISS file whose name makes it its own report.
    const QString input = QDir(folder_).filePath(QStringLiteral("report.tlm"));
    QVERIFY(QFile::copy(last_, input));
    const QByteArray frames = readAll(input);
    MainWindow& window = program_->window();
    window.importFiles({input});

    window.writeTlmAction()->trigger();

    QCOMPARE(statusBox()->text(),
             input + QStringLiteral(" is an input of this run and was not replaced"));
    QCOMPARE(readAll(input), frames);
  }

  void unwritableTargetIsNamedAndTheOthersAreWritten() {
    MainWindow& window = program_->window();
    window.importFiles({last_});
    const QString blockedCsv = csvPath(last_, BeaconType(5));
    const QString blockedTlm = tlmPath(last_);
    for (const QString& blocked : {blockedCsv, blockedTlm}) {
      QVERIFY(QDir().mkpath(QDir(blocked).filePath(QStringLiteral("kept"))));
    }

    const QLineEdit* text4 = statusBox();
    const auto failureNamed = [text4](const QString& path) {
      return text4->text().startsWith(path + QStringLiteral(" could not be written: "));
    };

    window.writeCsvAction()->trigger();
    // Files before and after the blocked one are written; the failure comes last.
    QVERIFY2(failureNamed(blockedCsv), qPrintable(text4->text()));
    for (BeaconType type : kBeaconTypes) {
      if (type == BeaconType(5)) continue;
      QCOMPARE(readAll(csvPath(last_, type)), QByteArray::fromStdString(vornal::exports::csvText(
                                                  program_->document().store(), type, kSeparator)));
    }

    window.writeTlmAction()->trigger();
    QVERIFY2(failureNamed(blockedTlm), qPrintable(text4->text()));

    for (const QString& blocked : {blockedCsv, blockedTlm}) {
      QVERIFY(QFileInfo(QDir(blocked).filePath(QStringLiteral("kept"))).isDir());
    }
    // No temporary file is left beside them.
    QSet<QString> expected{QStringLiteral("early.kss"), QStringLiteral("pass.17.kss"),
                           QFileInfo(blockedTlm).fileName()};
    for (BeaconType type : kBeaconTypes) expected << QFileInfo(csvPath(last_, type)).fileName();
    QCOMPARE(entriesOf(folder_), expected);
  }

 private:
  std::unique_ptr<QTemporaryDir> dir_;
  QString folder_;
  QString first_;
  QString last_;
  std::unique_ptr<DecoderProgram> program_;

  QLineEdit* statusBox() const { return program_->window().findChild<QLineEdit*>(QStringLiteral("Text4")); }
};

int main(int argc, char* argv[]) {
  // A locale with a decimal comma tells the user's separator apart from a
  // hard-coded point. The outputs follow the C library's locale, so it is built
  // here, into a folder of its own, whatever the machine has installed.
  QTemporaryDir locales;
  const QString german = locales.filePath(QStringLiteral("de_DE.UTF-8"));
  const std::string build = "localedef -i de_DE -f UTF-8 '" + german.toStdString() + "' >/dev/null 2>&1";
  if (!locales.isValid() || std::system(build.c_str()) != 0 || !QFileInfo(german).isDir()) {
    qFatal("cannot build the de_DE locale with localedef");
  }
  qputenv("LOCPATH", QFile::encodeName(locales.path()));
  qputenv("LC_ALL", "de_DE.UTF-8");
  QApplication application(argc, argv);
  ExportCommandsTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "export_commands_test.moc"

// The mission archive in the window, against a real SQLite archive file: a
// window of the archive shows what an import of the same passes shows, "Add
// to Archive" adds each beacon once, and a fault leaves the pass on show.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QScatterSeries>
#include <QScrollBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTcpServer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include <libpq-fe.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/archive_actions.h"
#include "app/archive_dialog.h"
#include "app/decoder_program.h"
#include "archive/archive.h"
#include "archive/archive_io.h"
#include "archive/span_pages.h"
#include "archive/span_reader.h"
#include "export/tlm_report.h"
#include "export/csv_export.h"
#include "export/output_files.h"
#include "telemetry/beacon_definitions.h"
#include "tools/pass_generator.h"
#include "view/trend_chart.h"

using vornal::app::ArchiveChoice;
using vornal::app::DecoderProgram;
using vornal::telemetry::BeaconType;
using vornal::telemetry::kBeaconTypes;
using vornal::telemetry::kFieldCount;

namespace {

constexpr std::uint32_t kDay = 86400;
constexpr std::uint32_t kFirstPass = vornal::tools::kDefaultStartTime;

std::string encoded(const QString& path) { return QFile::encodeName(path).toStdString(); }

void writeAll(const QString& path, const std::vector<std::uint8_t>& bytes) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())) !=
          static_cast<qint64>(bytes.size())) {
    qFatal("cannot write %s", qPrintable(path));
  }
}

QByteArray readAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QByteArray("<unreadable>");
  return file.readAll();
}

std::vector<std::uint8_t> pass(int countPerType, std::uint32_t startTime, std::uint64_t seed) {
  vornal::tools::PassOptions options;
  options.countPerType = countPerType;
  options.timestampEvery = 3;
  options.startTime = startTime;
  options.seed = seed;
  return vornal::tools::generatePass(options);
}

// Once the records a span shows are read: they come off the window's thread.
void waitForRecords(DecoderProgram& program) {
  if (const auto* span = program.document().spanRecords()) {
    QVERIFY(QTest::qWaitFor([span] { return span->idle(); }, 10000));
  }
}

// Every value box and time label at every slider position of the selected type.
QStringList shownTexts(DecoderProgram& program) {
  QStringList texts;
  QScrollBar* slider = program.window().findChild<QScrollBar*>(QStringLiteral("HScroll1"));
  for (int position = 1; position <= slider->maximum(); ++position) {
    slider->setValue(position);
    waitForRecords(program);
    for (int i = 0; i < kFieldCount; ++i) {
      texts << program.window().findChild<QLineEdit*>(QStringLiteral("Text1_%1").arg(i))->text();
    }
    for (const char* label : {"Label3", "Label7", "Label10"}) {
      texts << program.window().findChild<QWidget*>(QLatin1String(label))->property("text").toString();
    }
  }
  return texts;
}

// Presses Cancel of the progress dialog of archive work (or Escape in it) as
// soon as the window's thread next looks at its events, which is before the
// work can end.
enum class CancelBy { Button, Escape };
void cancelArchiveWorkSoon(QWidget& window, CancelBy by, int afterMs = 0) {
  QTimer::singleShot(afterMs, &window, [&window, by] {
    auto* progress = window.findChild<QProgressDialog*>(QStringLiteral("ArchiveProgress"));
    QVERIFY(progress != nullptr);
    if (by == CancelBy::Escape) {
      QTest::keyClick(progress, Qt::Key_Escape);
      return;
    }
    auto* button = progress->findChild<QPushButton*>();
    QVERIFY(button != nullptr);
    button->click();
  });
}

QStringList valueBoxTexts(DecoderProgram& program) {
  QStringList texts;
  for (int i = 0; i < kFieldCount; ++i) {
    texts << program.window().findChild<QLineEdit*>(QStringLiteral("Text1_%1").arg(i))->text();
  }
  return texts;
}

// A statement on the server the PostgreSQL tests use; false when it failed.
bool pgExec(const std::string& uri, const std::string& sql) {
  PGconn* connection = PQconnectdb(uri.c_str());
  bool done = PQstatus(connection) == CONNECTION_OK;
  if (done) {
    PGresult* result = PQexec(connection, sql.c_str());
    done = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
  }
  PQfinish(connection);
  return done;
}

// The URI with its database name replaced.
std::string withDatabase(const std::string& uri, const std::string& database) {
  const std::size_t query = uri.find('?');
  const std::size_t slash = uri.rfind('/', query);
  return uri.substr(0, slash + 1) + database + (query == std::string::npos ? "" : uri.substr(query));
}

}  // namespace

class ArchiveInWindowTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<DecoderProgram> program_;
  QString archive_;
  QString first_;
  QString second_;

  QString status() { return program_->window().findChild<QLineEdit*>(QStringLiteral("Text4"))->text(); }

  ArchiveChoice choice() {
    ArchiveChoice chosen;
    chosen.location = archive_;
    chosen.outputFolder = dir_->filePath(QStringLiteral("out"));
    return chosen;
  }

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    QVERIFY(QDir().mkpath(dir_->filePath(QStringLiteral("out"))));
    archive_ = dir_->filePath(QStringLiteral("mission.sqlite"));
    first_ = dir_->filePath(QStringLiteral("first.kss"));
    second_ = dir_->filePath(QStringLiteral("second.kss"));
    writeAll(first_, pass(8, kFirstPass, 1));
    writeAll(second_, pass(5, kFirstPass + kDay, 2));
    program_ = std::make_unique<DecoderProgram>(dir_->path());
    program_->archive().setLocation(archive_);
  }

  void cleanup() {
    program_.reset();
    dir_.reset();
  }

  void commandsSitAboveExit() {
    auto* file = program_->window().findChild<QMenu*>(QStringLiteral("MnuFile"));
    QStringList items;
    for (QAction* item : file->actions()) items << item->objectName();
    QCOMPARE(items.mid(items.size() - 3), (QStringList{QStringLiteral("MenuFileOpenArchive"),
                                                       QStringLiteral("MenuFileAddToArchive"),
                                                       QStringLiteral("MenuFileExit")}));
  }

  void theArchiveChosenIsProposedAgainAtTheNextStart() {
    const QString state = dir_->filePath(QStringLiteral("state/vornal/desktop.ini"));
    program_->archive().rememberChoicesIn(state);  // nothing kept yet: nothing changes
    QCOMPARE(program_->archive().location(), archive_);
    program_->window().importFiles({first_});
    program_->archive().addToArchive();
    QVERIFY(program_->archive().showWindow(choice()));

    program_ = std::make_unique<DecoderProgram>(dir_->path());
    QVERIFY(program_->archive().location() != archive_);
    program_->archive().rememberChoicesIn(state);
    std::optional<ArchiveChoice> proposed;
    program_->archive().setChoiceAsker([&proposed](QWidget*, const ArchiveChoice& offered) {
      proposed = offered;
      return std::optional<ArchiveChoice>();
    });
    program_->archive().openArchive();
    QVERIFY(proposed);
    QCOMPARE(proposed->location, archive_);
    QCOMPARE(proposed->outputFolder, choice().outputFolder);
    QCOMPARE(program_->archive().location(), archive_);  // where live reception adds
  }

  // Proposing the default archive makes nothing; adding to it makes its folder.
  void theDefaultArchiveIsMadeOnlyByAWriter() {
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    const QString data = dir_->filePath(QStringLiteral("data"));
    qputenv("XDG_DATA_HOME", data.toLocal8Bit());
    program_ = std::make_unique<DecoderProgram>(dir_->path());
    const QString proposed = program_->archive().location();
    QCOMPARE(proposed, data + QStringLiteral("/vornal/archive.sqlite"));
    QVERIFY(!QFileInfo::exists(data));
    program_->window().importFiles({first_});
    program_->archive().addToArchive();
    QVERIFY(QFileInfo(proposed).isFile());
    if (saved.isNull()) {
      qunsetenv("XDG_DATA_HOME");
    } else {
      qputenv("XDG_DATA_HOME", saved);
    }
  }

  void windowShowsWhatTheImportShowsAndExportsUnderItsName() {
    program_->window().importFiles({first_, second_});
    program_->archive().addToArchive();
    const QStringList imported = shownTexts(*program_);
    const QByteArray importedCsv = QByteArray::fromStdString(
        vornal::exports::csvText(program_->document().store(), BeaconType(1), program_->document().decimalSeparator()));

    // A fresh program, as after a restart, opens the whole archive.
    program_ = std::make_unique<DecoderProgram>(dir_->path());
    QVERIFY(program_->archive().showWindow(choice()));
    QVERIFY(program_->document().showsArchive());
    QCOMPARE(shownTexts(*program_), imported);
    QVERIFY2(status().startsWith(QStringLiteral("archive ") + archive_ + QStringLiteral(": 143 beacons, ")),
             qPrintable(status()));

    program_->window().writeCsvAction()->trigger();
    const QString csv = dir_->filePath(QStringLiteral("out/mission-%1-%2_obc.csv"))
                            .arg(QString::fromStdString(vornal::archive::utcTimeText(kFirstPass).substr(0, 10)),
                                 QString::fromStdString(vornal::archive::utcTimeText(kFirstPass + kDay).substr(0, 10)));
    QCOMPARE(readAll(csv), importedCsv);

    // Only the second day, and a file import afterwards is limited again.
    ArchiveChoice secondDay = choice();
    secondDay.from = kFirstPass + kDay - 60;
    QVERIFY(program_->archive().showWindow(secondDay));
    program_->window().findChild<QScrollBar*>(QStringLiteral("HScroll1"))->setValue(1);
    QCOMPARE(program_->document().recordCount(BeaconType(1)), 5);
    program_->window().importFiles({first_});
    QVERIFY(!program_->document().showsArchive());
    QCOMPARE(program_->document().store().capacity(), vornal::telemetry::kRecordCapacity);
    QCOMPARE(program_->document().store().recordCount(BeaconType(1)), 8);
  }

  void theChartOfASpanIsOnATimeAxisAndOfAFileOnRows() {
    program_->window().importFiles({first_, second_});
    program_->archive().addToArchive();
    auto* chart = program_->window().findChild<vornal::view::TrendChart*>(QStringLiteral("MSChart1"));
    QVERIFY(chart != nullptr);
    QVERIFY(!chart->showsTimeAxis());
    program_->window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&program_->window()));

    QSignalSpy shown(chart, &vornal::view::TrendChart::trendShown);
    QVERIFY(program_->archive().showWindow(choice()));
    QVERIFY(chart->showsTimeAxis());
    QVERIFY(shown.wait(20000));
    // "Curr Flash" of both passes, a day apart: its 13 records as themselves,
    // the two passes drawn apart.
    const vornal::archive::Trend* trend = chart->shownTrend();
    QVERIFY(trend != nullptr);
    QCOMPARE(trend->source, vornal::archive::TrendSource::Records);
    QCOMPARE(trend->records.size(), std::size_t{13});
    int lines = 0;
    for (QAbstractSeries* series : chart->chart()->series()) {
      lines += qobject_cast<QScatterSeries*>(series) == nullptr ? 1 : 0;
    }
    QCOMPARE(lines, 2);
    QTRY_VERIFY(!chart->timeLabels().isEmpty());

    program_->window().importFiles({first_});
    QVERIFY(!chart->showsTimeAxis());
    QCOMPARE(chart->rowCount(), 8);
  }

  void addingTwiceAddsNothingTheSecondTime() {
    program_->window().importFiles({first_});
    program_->archive().addToArchive();
    QCOMPARE(status(), archive_ + QStringLiteral(": 88 beacons added, 0 already there; 88 receptions added"));
    program_->archive().addToArchive();
    QCOMPARE(status(), archive_ + QStringLiteral(": 0 beacons added, 88 already there; 0 receptions added"));

    const auto opened = vornal::archive::openArchive(encoded(archive_));
    std::int64_t receptions = 0;
    for (const auto& type : opened->info().types) {
      for (const auto& station : type.stations) {
        QCOMPARE(QString::fromStdString(station.station), vornal::app::stationName());
        receptions += station.receptions;
      }
    }
    QCOMPARE(receptions, std::int64_t{88});
  }

  // Beacons another station received are there already, yet this station's
  // receptions of them are added, and said.
  void receptionsOfBeaconsAlreadyThereAreSaid() {
    {
      const auto opened = vornal::archive::openArchive(encoded(archive_));
      QVERIFY(vornal::archive::ingestFiles(*opened, {encoded(first_)}, "another station").committed);
    }
    program_->window().importFiles({first_});
    program_->archive().addToArchive();
    QCOMPARE(status(), archive_ + QStringLiteral(": 0 beacons added, 88 already there; 88 receptions added"));
  }

  void faultIsNamedAndThePassStays() {
    program_->window().importFiles({first_});
    QScrollBar* slider = program_->window().findChild<QScrollBar*>(QStringLiteral("HScroll1"));
    slider->setValue(3);
    const QStringList before = shownTexts(*program_);

    // Not an SQLite file.
    ArchiveChoice broken = choice();
    broken.location = first_;
    QVERIFY(!program_->archive().showWindow(broken));
    QVERIFY2(status().contains(first_), qPrintable(status()));
    QVERIFY(!program_->document().showsArchive());
    QCOMPARE(shownTexts(*program_), before);

    // A name that leads nowhere is named, and no empty archive is left there.
    broken.location = dir_->filePath(QStringLiteral("misspelt.sqlite"));
    QVERIFY(!program_->archive().showWindow(broken));
    QVERIFY2(status().contains(broken.location + QStringLiteral(" could not be opened: No such file")),
             qPrintable(status()));
    QVERIFY(!QFileInfo::exists(broken.location));
    QCOMPARE(shownTexts(*program_), before);
    broken.location = first_;

    // Nor does a fault while adding lose anything: the archive stays unset.
    program_->archive().setLocation(broken.location);
    program_->archive().addToArchive();
    QVERIFY2(status().contains(first_), qPrintable(status()));
    QCOMPARE(shownTexts(*program_), before);
  }

  void passwordNeverShows() {
    // Passwords libpq reads in the user part with "?", "#" or "/" in them,
    // from a percent-escaped parameter name, after a scheme in capitals.
    const QStringList locations = {
        QStringLiteral("postgresql://station:s3cret@127.0.0.1:1/vornal"),
        QStringLiteral("postgresql://station:s3?cret#x@127.0.0.1:1/vornal"),
        QStringLiteral("postgresql://station:s3cret%2F@127.0.0.1:1/vornal"),
        QStringLiteral("postgresql://station@127.0.0.1:1/vornal?pass%77ord=s3cret"),
        QStringLiteral("POSTGRESQL://station:s3cret@127.0.0.1:1/vornal"),
    };
    const QString state = dir_->filePath(QStringLiteral("state/desktop.ini"));
    program_->archive().rememberChoicesIn(state);
    for (const QString& location : locations) {
      ArchiveChoice server = choice();
      server.location = location;
      QVERIFY(!program_->archive().showWindow(server));
      QVERIFY2(!status().contains(QStringLiteral("s3")), qPrintable(status()));
      QVERIFY2(status().contains(QStringLiteral("127.0.0.1")), qPrintable(status()));
      program_->archive().setLocation(location);
      program_->archive().addToArchive();
      QVERIFY2(!status().contains(QStringLiteral("s3")), qPrintable(status()));
      QVERIFY(!vornal::app::archiveOutputName(location, std::nullopt, std::nullopt, std::nullopt)
                   .contains(QStringLiteral("s3")));
    }

    // What is kept for the next start, from a server that lets the program in
    // (the test server asks for no password, and ignores one given).
    const char* uri = std::getenv("VORNAL_TEST_PG_URI");
    if (uri == nullptr || *uri == '\0') return;
    const QString reachable = QString::fromUtf8(uri) + QStringLiteral("?pass%77ord=s3cret");
    program_->window().importFiles({first_});
    program_->archive().setLocation(reachable);
    program_->archive().addToArchive();
    ArchiveChoice server = choice();
    server.location = reachable;
    QVERIFY2(program_->archive().showWindow(server), qPrintable(status()));
    QVERIFY2(!status().contains(QStringLiteral("s3cret")), qPrintable(status()));
    QFile kept(state);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    const QByteArray text = kept.readAll();
    QVERIFY2(!text.contains("s3cret") && !text.contains("pass"), text.constData());
    QVERIFY2(text.contains("127.0.0.1"), text.constData());
  }

  void dialogOffersTheArchivesStationsAndWindows() {
    const auto opened = vornal::archive::openArchive(encoded(archive_));
    QVERIFY(vornal::archive::ingestFiles(*opened, {encoded(first_)}, "bravo").committed);
    QVERIFY(vornal::archive::ingestFiles(*opened, {encoded(second_)}, "alpha").committed);

    vornal::app::ArchiveDialog dialog(choice());
    auto* stations = dialog.findChild<QComboBox*>(QStringLiteral("stationBox"));
    QTRY_VERIFY(!dialog.readingStations());
    QCOMPARE(stations->count(), 3);
    QCOMPARE(stations->itemText(1), QStringLiteral("alpha"));
    QCOMPARE(stations->itemText(2), QStringLiteral("bravo"));
    QVERIFY(dialog.findChild<QLabel*>(QStringLiteral("archiveFault"))->text().isEmpty());

    // The last 24 hours are proposed; the window ends with the current second.
    const std::int64_t before = QDateTime::currentSecsSinceEpoch();
    ArchiveChoice chosen = dialog.choice();
    QCOMPARE(chosen.location, archive_);
    QVERIFY(!chosen.station);
    QVERIFY(chosen.from && chosen.toExclusive);
    QCOMPARE(*chosen.toExclusive - *chosen.from, std::int64_t{kDay});
    QVERIFY(*chosen.toExclusive > before && *chosen.toExclusive <= QDateTime::currentSecsSinceEpoch() + 1);

    auto* span = dialog.findChild<QComboBox*>(QStringLiteral("spanBox"));
    span->setCurrentIndex(span->findText(QStringLiteral("Everything")));
    stations->setCurrentIndex(2);
    chosen = dialog.choice();
    QVERIFY(!chosen.from && !chosen.toExclusive);
    QCOMPARE(chosen.station, std::optional<QString>(QStringLiteral("bravo")));
    QVERIFY(program_->archive().showWindow(chosen));
    QCOMPARE(program_->document().recordCount(BeaconType(1)), 8);

    // Each beacon once, though both stations heard the first pass; a record
    // per reception when the box is checked.
    QVERIFY(vornal::archive::ingestFiles(*opened, {encoded(first_)}, "alpha").committed);
    auto* each = dialog.findChild<QCheckBox*>(QStringLiteral("eachReceptionBox"));
    QVERIFY(each && !each->isChecked());
    stations->setCurrentIndex(0);
    chosen = dialog.choice();
    QVERIFY(!chosen.eachReception);
    QVERIFY(program_->archive().showWindow(chosen));
    const int once = program_->document().recordCount(BeaconType(1));
    QVERIFY2(status().contains(QStringLiteral(" beacons")), qPrintable(status()));
    each->setChecked(true);
    chosen = dialog.choice();
    QVERIFY(chosen.eachReception);
    QVERIFY(program_->archive().showWindow(chosen));
    QCOMPARE(program_->document().recordCount(BeaconType(1)), once + 8);
    QVERIFY2(status().contains(QStringLiteral(" receptions")), qPrintable(status()));

    // Another archive that fails is named in the dialog, and offers every station only.
    auto* location = dialog.findChild<QLineEdit*>(QStringLiteral("archiveBox"));
    location->setText(first_);
    dialog.readStations();
    QTRY_VERIFY(!dialog.readingStations());
    QCOMPARE(stations->count(), 1);
    QVERIFY(dialog.findChild<QLabel*>(QStringLiteral("archiveFault"))->text().startsWith(first_));
    const QString misspelt = dir_->filePath(QStringLiteral("misspelt.sqlite"));
    location->setText(misspelt);
    dialog.readStations();
    QTRY_VERIFY(!dialog.readingStations());
    QVERIFY(dialog.findChild<QLabel*>(QStringLiteral("archiveFault"))->text().startsWith(misspelt));
    QVERIFY(!QFileInfo::exists(misspelt));
  }

  // Every write of the output would fail in a folder that is not there: it is
  // made, or the dialog says why it cannot be.
  void anOutputFolderIsMadeOrRefusedWithTheReason() {
    ArchiveChoice proposed = choice();
    proposed.outputFolder = dir_->filePath(QStringLiteral("exports/2026/april"));
    vornal::app::ArchiveDialog made(proposed);
    made.accept();
    QCOMPARE(made.result(), int(QDialog::Accepted));
    QVERIFY(QFileInfo(proposed.outputFolder).isDir());

    struct Case {
      QString folder;
      QString fault;
    };
    for (const Case& c : {Case{first_, first_ + QStringLiteral(" is not a folder")},
                          Case{first_ + QStringLiteral("/below"),
                               first_ + QStringLiteral("/below could not be created: Not a directory")}}) {
      proposed.outputFolder = c.folder;
      vornal::app::ArchiveDialog refused(proposed);
      refused.accept();
      QCOMPARE(refused.result(), int(QDialog::Rejected));
      QCOMPARE(refused.findChild<QLabel*>(QStringLiteral("archiveFault"))->text(), c.fault);
    }
  }

  // "Everything" (or another quick window) is proposed again, also at the next start.
  void theWindowChosenIsProposedAgain() {
    {
      const auto opened = vornal::archive::openArchive(encoded(archive_));
      QVERIFY(vornal::archive::ingestFiles(*opened, {encoded(first_)}, "alpha").committed);
    }
    const QString state = dir_->filePath(QStringLiteral("state/desktop.ini"));
    program_->archive().rememberChoicesIn(state);
    vornal::app::ArchiveDialog first(choice());
    auto* span = first.findChild<QComboBox*>(QStringLiteral("spanBox"));
    QCOMPARE(span->currentText(), QStringLiteral("Last 24 hours"));
    span->setCurrentIndex(span->findText(QStringLiteral("Everything")));
    QVERIFY(program_->archive().showWindow(first.choice()));

    const auto proposedSpan = [](DecoderProgram& program) {
      QString shown;
      program.archive().setChoiceAsker([&shown](QWidget*, const ArchiveChoice& proposed) {
        vornal::app::ArchiveDialog dialog(proposed);
        shown = dialog.findChild<QComboBox*>(QStringLiteral("spanBox"))->currentText();
        return std::optional<ArchiveChoice>();
      });
      program.archive().openArchive();
      return shown;
    };
    QCOMPARE(proposedSpan(*program_), QStringLiteral("Everything"));
    program_ = std::make_unique<DecoderProgram>(dir_->path());
    program_->archive().rememberChoicesIn(state);
    QCOMPARE(proposedSpan(*program_), QStringLiteral("Everything"));
  }

  // Record N of a span read on demand is record N of the span loaded whole,
  // on both sides of a page edge too, for each kind of span.
  void recordsReadOnDemandAreThoseOfTheLoadedSpan() {
    const QString big = dir_->filePath(QStringLiteral("big.kss"));
    writeAll(big, pass(600, kFirstPass + 2 * kDay, 3));
    {
      const auto opened = vornal::archive::openArchive(encoded(archive_));
      QVERIFY(vornal::archive::ingestFiles(*opened, {encoded(big)}, "alpha").committed);
      QVERIFY(vornal::archive::ingestFiles(*opened, {encoded(first_), encoded(big)}, "bravo").committed);
    }
    struct Case {
      const char* name;
      std::optional<QString> station;
      bool eachReception;
    };
    for (const Case& c : {Case{"every station", std::nullopt, false}, Case{"one station", QStringLiteral("bravo"), false},
                          Case{"each reception", std::nullopt, true}}) {
      ArchiveChoice chosen = choice();
      chosen.station = c.station;
      chosen.eachReception = c.eachReception;
      QVERIFY2(program_->archive().showWindow(chosen), c.name);
      vornal::archive::SpanQuery query;
      if (c.station) query.station = c.station->toStdString();
      query.eachReception = c.eachReception;
      const auto archive = vornal::archive::openExistingArchive(encoded(archive_));
      const vornal::archive::SpanRecords loaded = vornal::archive::loadSpan(*archive, query);

      QScrollBar* slider = program_->window().findChild<QScrollBar*>(QStringLiteral("HScroll1"));
      const int count = loaded.store->recordCount(BeaconType(1));
      QCOMPARE(slider->maximum(), count);  // field 5 is of type 1
      for (const int position : {1, 256, 257, 513, count - 1, count}) {
        slider->setValue(position);
        waitForRecords(*program_);
        const vornal::exports::ShownValues expected = vornal::exports::shownValuesAtPosition(
            *loaded.store, position, program_->document().decimalSeparator());
        QStringList expectedTexts;
        for (const std::string& text : expected) expectedTexts << QString::fromLatin1(text.c_str());
        QVERIFY2(valueBoxTexts(*program_) == expectedTexts, qPrintable(QStringLiteral("%1, record %2").arg(c.name).arg(position)));
      }
    }
  }

  // What the CSV and TLM commands write for a span read on demand is, byte
  // for byte, what they write for the same span loaded whole.
  void exportsOfASpanEqualThoseOfTheLoadedSpan() {
    {
      const auto opened = vornal::archive::openArchive(encoded(archive_));
      QVERIFY(vornal::archive::ingestFiles(*opened, {encoded(first_), encoded(second_)}, "alpha").committed);
      QVERIFY(vornal::archive::ingestFiles(*opened, {encoded(first_)}, "bravo").committed);
    }
    QVERIFY(program_->archive().showWindow(choice()));
    const std::string inputPath = program_->document().inputPath();
    const auto archive = vornal::archive::openExistingArchive(encoded(archive_));
    const vornal::archive::SpanRecords loaded = vornal::archive::loadSpan(*archive, {});
    const char separator = program_->document().decimalSeparator();

    program_->window().writeCsvAction()->trigger();
    int files = 0;
    for (const BeaconType type : kBeaconTypes) {
      const QString path = QString::fromStdString(vornal::exports::csvFileName(inputPath, type));
      if (loaded.store->recordCount(type) == 0) {
        QVERIFY(!QFileInfo::exists(path));
        continue;
      }
      ++files;
      QCOMPARE(readAll(path), QByteArray::fromStdString(vornal::exports::csvText(*loaded.store, type, separator)));
    }
    QVERIFY(files > 1);

    QScrollBar* slider = program_->window().findChild<QScrollBar*>(QStringLiteral("HScroll1"));
    slider->setValue(4);
    waitForRecords(*program_);
    program_->window().writeTlmAction()->trigger();
    const vornal::exports::ShownValues shown = vornal::exports::shownValuesAtPosition(*loaded.store, 4, separator);
    QCOMPARE(readAll(QString::fromStdString(vornal::exports::tlmFileName(inputPath))),
             QByteArray::fromStdString(vornal::exports::tlmReportText(*loaded.store, shown)));
  }

  void cancelWhileOpeningLeavesTheRecordsOnShow() {
    {
      const auto opened = vornal::archive::openArchive(encoded(archive_));
      QVERIFY(vornal::archive::ingestFiles(*opened, {encoded(second_)}, "alpha").committed);
    }
    program_->window().importFiles({first_});
    const QStringList before = shownTexts(*program_);
    for (const CancelBy by : {CancelBy::Button, CancelBy::Escape}) {
      cancelArchiveWorkSoon(program_->window(), by);
      QVERIFY(!program_->archive().showWindow(choice()));
    }
    QVERIFY(!program_->document().showsArchive());
    QCOMPARE(status(), archive_ + QStringLiteral(": reading cancelled; the records on show stay"));
    QCOMPARE(shownTexts(*program_), before);

    // A span on show stays too, its records still read on demand.
    ArchiveChoice firstDay = choice();
    firstDay.toExclusive = kFirstPass + kDay - 60;
    {
      const auto opened = vornal::archive::openArchive(encoded(archive_));
      QVERIFY(vornal::archive::ingestFiles(*opened, {encoded(first_)}, "alpha").committed);
    }
    QVERIFY(program_->archive().showWindow(firstDay));
    const QStringList span = shownTexts(*program_);
    cancelArchiveWorkSoon(program_->window(), CancelBy::Escape);
    QVERIFY(!program_->archive().showWindow(choice()));
    QVERIFY(program_->document().showsArchive());
    QCOMPARE(shownTexts(*program_), span);
    QCOMPARE(span, before);  // the first day's span holds the imported pass
  }

  // A server that takes the connection and never answers: the window's
  // thread goes on with its events until Cancel, which returns at once.
  void aSilentServerLeavesTheWindowAnswering() {
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    program_->window().importFiles({first_});
    const QStringList before = shownTexts(*program_);
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&ticks] { ++ticks; });
    tick.start(10);
    // The wait shows its progress dialog.
    bool progressShown = false;
    QTimer::singleShot(550, &program_->window(), [&] {
      const auto* progress = program_->window().findChild<QProgressDialog*>(QStringLiteral("ArchiveProgress"));
      progressShown = progress != nullptr && progress->isVisible();
    });
    cancelArchiveWorkSoon(program_->window(), CancelBy::Button, 600);
    ArchiveChoice chosen = choice();
    chosen.location = QStringLiteral("postgresql://vornal@127.0.0.1:%1/mission?connect_timeout=5").arg(silent.serverPort());
    QVERIFY(!program_->archive().showWindow(chosen));
    tick.stop();
    QVERIFY(progressShown);
    QVERIFY2(ticks >= 10, qPrintable(QString::number(ticks)));
    QVERIFY2(status().endsWith(QStringLiteral(": reading cancelled; the records on show stay")), qPrintable(status()));
    QCOMPARE(shownTexts(*program_), before);
    // The dialog asks the same server for its stations without waiting.
    const vornal::app::ArchiveDialog dialog(chosen);
    QVERIFY(dialog.readingStations());
  }

  void cancelledAddingAddsNothing() {
    program_->window().importFiles({first_, second_});
    cancelArchiveWorkSoon(program_->window(), CancelBy::Escape);
    program_->archive().addToArchive();
    QCOMPARE(status(), QStringLiteral("adding cancelled: nothing was added to ") + archive_);
    const auto opened = vornal::archive::openExistingArchive(encoded(archive_));
    QCOMPARE(opened->info().types.size(), std::size_t{0});

    // Cancel while waiting for another writer's lock ends the wait at once.
    {
      const auto holder = vornal::archive::openArchive(encoded(archive_));
      const auto session = holder->beginIngest("holder");
      cancelArchiveWorkSoon(program_->window(), CancelBy::Button, 300);
      program_->archive().addToArchive();
      QCOMPARE(status(), QStringLiteral("adding cancelled: nothing was added to ") + archive_);
    }

    // The next one adds everything.
    program_->archive().addToArchive();
    QCOMPARE(status(), archive_ + QStringLiteral(": 143 beacons added, 0 already there; 143 receptions added"));
  }

  // A click on a reception of the span (an archive trend's) moves the slider
  // to its record.
  void aReceptionClickedMovesTheSliderToIt() {
    program_->window().importFiles({first_, second_});
    program_->archive().addToArchive();
    QVERIFY(program_->archive().showWindow(choice()));
    const auto* span = program_->document().spanRecords();
    QVERIFY(span != nullptr);
    const std::vector<std::int64_t>& ids = span->index().ids[0];
    QVERIFY(ids.size() > 5);
    QScrollBar* slider = program_->window().findChild<QScrollBar*>(QStringLiteral("HScroll1"));
    for (const int position : {5, 1, static_cast<int>(ids.size())}) {
      QCOMPARE(program_->document().positionOfReception(BeaconType(1), ids[static_cast<std::size_t>(position - 1)]),
               std::optional<int>(position));
      program_->viewer().showReception(BeaconType(1), ids[static_cast<std::size_t>(position - 1)]);
      QCOMPARE(slider->value(), position);
    }
    // Another type's reception, or one outside the span, leaves it.
    program_->viewer().showReception(BeaconType(2), span->index().ids[1].front());
    QCOMPARE(program_->document().positionOfReception(BeaconType(1), -7), std::optional<int>());
    QCOMPARE(slider->value(), static_cast<int>(ids.size()));
  }

  // The window over a PostgreSQL archive shows and exports what it does over
  // an SQLite archive of the same passes.
  void aSpanOfPostgresShowsAndExportsAsOneOfSqlite() {
    const char* server = std::getenv("VORNAL_TEST_PG_URI");
    if (server == nullptr || *server == '\0') QSKIP("VORNAL_TEST_PG_URI is not set (scripts/with-postgres.sh starts a server)");
    const std::string database = "vornal_w_" + std::to_string(::getpid());
    QVERIFY(pgExec(server, "DROP DATABASE IF EXISTS " + database));
    QVERIFY(pgExec(server, "CREATE DATABASE " + database));
    const std::string uri = withDatabase(server, database);
    struct Shown {
      QStringList texts;
      QByteArray csv;
    };
    const auto showAndExport = [this](const std::string& location) {
      {
        const auto opened = vornal::archive::openArchive(location);
        const auto files = {encoded(first_), encoded(second_)};
        if (!vornal::archive::ingestFiles(*opened, files, "alpha").committed) return Shown{};
      }
      ArchiveChoice chosen = choice();
      chosen.location = QString::fromStdString(location);
      program_ = std::make_unique<DecoderProgram>(dir_->path());
      if (!program_->archive().showWindow(chosen)) return Shown{};
      Shown shown{shownTexts(*program_), {}};
      program_->window().writeCsvAction()->trigger();
      shown.csv = readAll(QString::fromStdString(
          vornal::exports::csvFileName(program_->document().inputPath(), BeaconType(1))));
      return shown;
    };
    const Shown sqlite = showAndExport(encoded(archive_));
    const Shown postgres = showAndExport(uri);
    program_.reset();
    QVERIFY(pgExec(server, "DROP DATABASE IF EXISTS " + database + " WITH (FORCE)"));
    QVERIFY(!sqlite.texts.isEmpty());
    QCOMPARE(postgres.texts, sqlite.texts);
    QVERIFY(sqlite.csv.size() > 100);
    QCOMPARE(postgres.csv, sqlite.csv);
  }

  // Cancel while the server keeps the reading waiting (a lock another
  // session holds) ends the statement on the server too, not only the wait.
  void cancelEndsTheStatementTheServerIsRunning() {
    const char* server = std::getenv("VORNAL_TEST_PG_URI");
    if (server == nullptr || *server == '\0') QSKIP("VORNAL_TEST_PG_URI is not set (scripts/with-postgres.sh starts a server)");
    const std::string database = "vornal_l_" + std::to_string(::getpid());
    QVERIFY(pgExec(server, "DROP DATABASE IF EXISTS " + database));
    QVERIFY(pgExec(server, "CREATE DATABASE " + database));
    const std::string uri = withDatabase(server, database);
    QVERIFY(vornal::archive::ingestFiles(*vornal::archive::openArchive(uri), {encoded(first_)}, "alpha").committed);

    std::unique_ptr<PGconn, void (*)(PGconn*)> holder(PQconnectdb(uri.c_str()), PQfinish);
    QCOMPARE(PQstatus(holder.get()), CONNECTION_OK);
    PQclear(PQexec(holder.get(), "BEGIN; LOCK TABLE receptions IN ACCESS EXCLUSIVE MODE"));
    const auto waiting = [server, &database] {
      PGconn* look = PQconnectdb(server);
      const std::string sql = "SELECT count(*) FROM pg_stat_activity WHERE datname = '" + database +
                              "' AND wait_event_type = 'Lock'";
      PGresult* result = PQexec(look, sql.c_str());
      const int count = PQresultStatus(result) == PGRES_TUPLES_OK ? std::atoi(PQgetvalue(result, 0, 0)) : -1;
      PQclear(result);
      PQfinish(look);
      return count;
    };

    ArchiveChoice chosen = choice();
    chosen.location = QString::fromStdString(uri);
    bool sawWaiting = false;
    QTimer::singleShot(500, &program_->window(), [&] {
      sawWaiting = waiting() > 0;
      auto* progress = program_->window().findChild<QProgressDialog*>(QStringLiteral("ArchiveProgress"));
      if (progress != nullptr) QTest::keyClick(progress, Qt::Key_Escape);
    });
    QVERIFY(!program_->archive().showWindow(chosen));
    QVERIFY(sawWaiting);
    QVERIFY(QTest::qWaitFor([&waiting] { return waiting() == 0; }, 5000));

    holder.reset();
    QVERIFY(pgExec(server, "DROP DATABASE IF EXISTS " + database + " WITH (FORCE)"));
  }

  void outputNamesStayInTheirFolder_data() {
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("station");
    QTest::addColumn<QString>("expected");
    QTest::newRow("file") << "/data/mission.sqlite" << QString() << "mission-2026-12-01-2026-12-13";
    QTest::newRow("server") << "postgresql://u:p@h/db" << QString() << "archive-2026-12-01-2026-12-13";
    QTest::newRow("station") << "/data/a.b.sqlite" << "../x y" << "a-2026-12-01-2026-12-13-___x_y";
  }

  void outputNamesStayInTheirFolder() {
    QFETCH(QString, location);
    QFETCH(QString, station);
    QFETCH(QString, expected);
    const std::int64_t first = *vornal::archive::parseUtcTime("2026-12-01 10:00:00");
    const std::int64_t last = *vornal::archive::parseUtcTime("2026-12-13 23:59:59");
    const std::optional<QString> chosen = station.isEmpty() ? std::nullopt : std::optional(station);
    QCOMPARE(vornal::app::archiveOutputName(location, first, last, chosen), expected);
  }
};

QTEST_MAIN(ArchiveInWindowTest)
#include "archive_in_window_test.moc"

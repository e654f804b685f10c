// The trend chart over an archive span, against a real SQLite archive of three
// generated passes days apart: hover and click on a reduced pixel name the
// same real record, a drag over a pass shows exactly that pass's records,
// Cancel keeps the chart as it is, and a silent database server never holds
// up the window's thread.
#include <libpq-fe.h>
#include <unistd.h>

#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <QLineSeries>
#include <QScatterSeries>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/archive_io.h"
#include "archive/trend.h"
#include "archive/trend_pick.h"
#include "document/archive_span.h"
#include "telemetry/beacon_definitions.h"
#include "telemetry/record_store.h"
#include "telemetry/value_text.h"
#include "tools/pass_generator.h"
#include "view/trend_chart.h"

using vornal::document::ArchiveSpan;
using vornal::telemetry::BeaconType;
using vornal::telemetry::FieldIndex;
using vornal::view::TrendChart;
namespace archive = vornal::archive;

namespace {

// Three passes give 2100 records of the type, so the whole span is drawn reduced rather than
// record by record.
constexpr int kPerType = 700;  // three passes: more records than a span shows as themselves
// Each pass lasts 600 seconds.
constexpr std::uint32_t kPassSeconds = 600;
// The passes start two days apart and then three days and an hour apart; these gaps split the
// whole span into three separate drawn runs.
constexpr std::uint32_t kPassStarts[] = {vornal::tools::kDefaultStartTime,
                                         vornal::tools::kDefaultStartTime + 2 * 86400,
                                         vornal::tools::kDefaultStartTime + 5 * 86400 + 3600};
constexpr BeaconType kType{1};
constexpr FieldIndex kField{5};  // "Curr Flash", of type 1

// Each pass uses its own seed, with a timestamp on every record.
std::vector<std::uint8_t> pass(std::uint32_t start, std::uint64_t seed) {
  vornal::tools::PassOptions options;
  options.countPerType = kPerType;
  options.timestampEvery = 1;
  options.startTime = start;
  options.durationSeconds = kPassSeconds;
  options.seed = seed;
  return vornal::tools::generatePass(options);
}

// One statement on a PostgreSQL connection; its first cell, if any.
std::string pgValue(PGconn* connection, const std::string& sql) {
  PGresult* result = PQexec(connection, sql.c_str());
  std::string value;
  if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0) value = PQgetvalue(result, 0, 0);
  if (PQresultStatus(result) != PGRES_TUPLES_OK && PQresultStatus(result) != PGRES_COMMAND_OK) {
    qWarning("%s: %s", sql.c_str(), PQerrorMessage(connection));
  }
  PQclear(result);
  return value;
}

std::string withDatabase(const std::string& uri, const std::string& database) {
  const std::size_t query = uri.find('?');
  const std::size_t slash = uri.rfind('/', query);
  return uri.substr(0, slash + 1) + database + (query == std::string::npos ? "" : uri.substr(query));
}

// Collects the points of every XY series in series order, so that two snapshots of the chart can
// be compared whole.
QList<QList<QPointF>> drawnPoints(const TrendChart& chart) {
  QList<QList<QPointF>> points;
  for (QAbstractSeries* series : chart.chart()->series()) {
    if (auto* xy = qobject_cast<QXYSeries*>(series)) points.append(xy->points());
  }
  return points;
}

}  // namespace

// QTEST_MAIN runs the private slots in declaration order. initTestCase runs once, init runs before
// each test and cleanup after it.
class ArchiveTrendChartTest : public QObject {
  Q_OBJECT

 private:
  // This directory holds the SQLite archive shared by every test.
  QTemporaryDir dir_;
  std::string location_;
  ArchiveSpan span_;
  // The record store is passed to plotField. Its capacity is 1000.
  std::unique_ptr<vornal::telemetry::RecordStore> store_;
  std::unique_ptr<TrendChart> chart_;

  // Charts the field over the whole archive span and waits for its trend.
  void showWholeSpan() {
    // The spy exists before plotField, so the signal is caught however soon it is emitted.
    QSignalSpy shown(chart_.get(), &TrendChart::trendShown);
    chart_->plotField(*store_, kField, false);
    QVERIFY(chart_->showsTimeAxis());
    QVERIFY(shown.wait(20000));
  }

 private slots:
  // Ingests the three passes once, and each ingest must commit. The span covers the first pass's
  // start through the end of the last pass.
  void initTestCase() {
    QVERIFY(dir_.isValid());
    location_ = dir_.filePath(QStringLiteral("mission.sqlite")).toStdString();
    const std::unique_ptr<archive::Archive> archive = archive::openArchive(location_);
    for (std::uint64_t i = 0; i < 3; ++i) {
      const auto bytes = pass(kPassStarts[i], i + 1);
      QVERIFY(archive::ingestBytes(*archive, bytes, "pass.kss", "alpha").committed);
    }
    // The path is captured by copy, so each connect opens the existing archive on its own.
    span_.connect = [location = location_] { return archive::openExistingArchive(location); };
    span_.from = kPassStarts[0];
    // One past the last second of the third pass, so that its final second is included.
    span_.toExclusive = kPassStarts[2] + kPassSeconds + 1;
    store_ = std::make_unique<vornal::telemetry::RecordStore>(1000);
  }

  void init() {
    // Each test gets a new chart, so no zoom or fetch carries over. The chart must be exposed
    // before mouse positions can be mapped to chart points.
    chart_ = std::make_unique<TrendChart>();
    chart_->setSpanSource([this] { return &span_; });
    chart_->resize(900, 420);
    chart_->show();
    QVERIFY(QTest::qWaitForWindowExposed(chart_.get()));
  }

  // Dropping the chart here ends any fetch before the next test's init.
  void cleanup() { chart_.reset(); }

  void wholeSpanIsReducedOnATimeAxisWithGaps() {
    showWholeSpan();
    const archive::Trend* trend = chart_->shownTrend();
    QVERIFY(trend != nullptr);
    QVERIFY(trend->source != archive::TrendSource::Records);
    // The total counts the records of all three passes, even though the pixels reduce them.
    QCOMPARE(trend->total, 3 * kPerType);
    // Three passes days apart: three runs, drawn apart.
    int lines = 0;
    for (QAbstractSeries* series : chart_->chart()->series()) lines += qobject_cast<QLineSeries*>(series) ? 1 : 0;
    QCOMPARE(lines, 3);
    const QStringList labels = chart_->timeLabels();
    QVERIFY(labels.size() >= 2);
    // A set as large as the list means that no two time labels repeat.
    QCOMPARE(QSet<QString>(labels.begin(), labels.end()).size(), labels.size());
  }

  void hoverAndClickOnAReducedPixelNameTheSameRecord() {
    showWholeSpan();
    const archive::Trend trend = *chart_->shownTrend();
    const archive::TrendPixel* chosen = nullptr;
    // The loop keeps the last pixel with more than two records and a real spread, so that its
    // highest and lowest values land at different places.
    for (const archive::TrendPixel& pixel : trend.pixels) {
      if (pixel.count > 2 && pixel.max[0] > pixel.min[0]) chosen = &pixel;
    }
    QVERIFY(chosen != nullptr);
    const auto archive = archive::openExistingArchive(location_);
    for (const bool highest : {true, false}) {
      const double x = static_cast<double>(chosen->start) + 0.5;
      const QPoint at = chart_->positionOf(x, highest ? chosen->max[0] : chosen->min[0]).toPoint();
      QTest::mouseMove(chart_->viewport(), at);
      // "Reception" appears only once the hover names one record, so waiting for it waits for the
      // full two-line text.
      QTRY_VERIFY_WITH_TIMEOUT(chart_->hoverText().contains(QStringLiteral("Reception")), 10000);
      const QString hover = chart_->hoverText();
      // "<n> records  <start> to <end>  Curr Flash from <min> to <max>", then
      // "Highest: Reception <id>  <time>  Curr Flash <value>" (or Lowest).
      static const QRegularExpression form(QStringLiteral(
          "(\\d+) records  (\\S+ \\S+) to (\\S+ \\S+)  .* from (\\S+) to (\\S+)\\n(Highest|Lowest): Reception (\\d+)  "
          "(\\S+ \\S+)  .* (\\S+)$"));
      const QRegularExpressionMatch match = form.match(hover);
      QVERIFY2(match.hasMatch(), qPrintable(hover));
      // Capture 7 is the reception id that the hover names.
      const qint64 named = match.captured(7).toLongLong();

      QSignalSpy clicked(chart_.get(), &TrendChart::receptionClicked);
      QTest::mouseClick(chart_->viewport(), Qt::LeftButton, {}, at);
      QTRY_COMPARE_WITH_TIMEOUT(clicked.size(), 1, 10000);
      QCOMPARE(clicked.at(0).at(0).value<BeaconType>().number, kType.number);
      // The click must report the same type and the same reception that the hover named.
      QCOMPARE(clicked.at(0).at(1).toLongLong(), named);

      // The record is real, lies in the pixel's span and holds its extreme.
      const std::optional<archive::ArchivedRecord> record = archive::fetchRecord(*archive, kType, named);
      QVERIFY(record.has_value());
      QVERIFY(record->rxInstant.has_value());
      const std::string start = match.captured(2).toStdString();
      const std::string end = match.captured(3).toStdString();
      // Times are compared as text, which follows time order only while both sides use the same
      // fixed-width form.
      QVERIFY(archive::utcTimeText(*record->rxInstant) >= start);
      QVERIFY(archive::utcTimeText(*record->rxInstant) <= end);
      // Stored values begin at the type's first field, so the field's index is its offset from
      // that field.
      const double value = record->record.values[static_cast<std::size_t>(kField - vornal::telemetry::fieldRange(kType).first)];
      // The highest record must hold the "to" value and the lowest the "from" value, and the last
      // line of the hover must show that same text.
      const QString expected = match.captured(6) == QStringLiteral("Highest") ? match.captured(5) : match.captured(4);
      QCOMPARE(QString::fromStdString(vornal::telemetry::valueText(value)), expected);
      QCOMPARE(match.captured(9), expected);
    }
  }

  void dragOverAPassShowsExactlyThatPassRecords() {
    showWholeSpan();
    const std::uint32_t start = kPassStarts[1];
    const double middle = (chart_->valueRange().low + chart_->valueRange().high) / 2;
    // Four pixels of margin on each side make sure the drag covers the pass's first and last
    // seconds.
    const QPoint from = chart_->positionOf(start, middle).toPoint() - QPoint(4, 0);
    const QPoint to = chart_->positionOf(start + kPassSeconds, middle).toPoint() + QPoint(4, 0);
    QSignalSpy shown(chart_.get(), &TrendChart::trendShown);
    QTest::mousePress(chart_->viewport(), Qt::LeftButton, {}, from);
    // The press, a short move and the move to the end make a drag rather than a click.
    QTest::mouseMove(chart_->viewport(), from + QPoint(10, 0));
    QTest::mouseMove(chart_->viewport(), to);
    QTest::mouseRelease(chart_->viewport(), Qt::LeftButton, {}, to);
    QVERIFY(shown.wait(20000));

    const archive::Trend* trend = chart_->shownTrend();
    QCOMPARE(trend->source, archive::TrendSource::Records);
    // Exactly the second pass's 700 records are shown, every one of them within its 600 seconds.
    QCOMPARE(trend->records.size(), std::size_t{kPerType});
    for (const archive::TrendRecord& record : trend->records) {
      QVERIFY(record.instant >= start);
      QVERIFY(record.instant <= start + kPassSeconds);
    }
    // Each record drawn as itself: a mark per record.
    int marks = 0;
    for (QAbstractSeries* series : chart_->chart()->series()) {
      if (auto* scatter = qobject_cast<QScatterSeries*>(series)) marks += static_cast<int>(scatter->count());
    }
    QCOMPARE(marks, kPerType);

    // Hover and click on a record name it.
    const archive::TrendRecord& record = trend->records[kPerType / 2];
    const QPoint at = chart_->positionOf(static_cast<double>(record.instant), record.values[0]).toPoint();
    QTest::mouseMove(chart_->viewport(), at);
    QTRY_VERIFY(chart_->hoverText().startsWith(QStringLiteral("Reception ")));
    // The id is the second space-separated word of "Reception <id> ...".
    const qint64 named = chart_->hoverText().section(QLatin1Char(' '), 1, 1).toLongLong();
    QSignalSpy clicked(chart_.get(), &TrendChart::receptionClicked);
    QTest::mouseClick(chart_->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(clicked.size(), 1);
    QCOMPARE(clicked.at(0).at(1).toLongLong(), named);

    // A double-click goes back to the whole span.
    QTest::mouseDClick(chart_->viewport(), Qt::LeftButton, {}, at);
    QVERIFY(shown.wait(20000));
    // The double-click asks for a new trend, and it must cover exactly the whole span again.
    QCOMPARE(*chart_->shownSpan(), *chart_->wholeSpan());
  }

  void cancelKeepsTheChartAsItIs() {
    showWholeSpan();
    // The wait lets the layout settle, so that the snapshot below does not change on its own.
    QTest::qWait(300);  // laid out
    const auto span = chart_->shownSpan();
    const QList<QList<QPointF>> points = drawnPoints(*chart_);
    const QStringList labels = chart_->timeLabels();
    QSignalSpy shown(chart_.get(), &TrendChart::trendShown);

    // The answer can only arrive through the event loop, after the key.
    chart_->zoomToSpan({kPassStarts[0], kPassStarts[0] + kPassSeconds});
    QVERIFY(chart_->fetching());
    QTest::keyClick(chart_.get(), Qt::Key_Escape);
    QVERIFY(!chart_->fetching());
    // During a second and a half no trend may arrive, and the span, points and labels stay as they
    // were.
    QTest::qWait(1500);
    QCOMPARE(shown.size(), 0);
    QCOMPARE(chart_->shownSpan(), span);
    QCOMPARE(drawnPoints(*chart_), points);
    QCOMPARE(chart_->timeLabels(), labels);

    // Zooming again after a cancel starts from what is on show.
    chart_->panBy(0.25);
    QVERIFY(shown.wait(20000));
  }

  void cancelEndsTheStatementWaitingOnTheServer() {
    const QByteArray admin = qgetenv("VORNAL_TEST_PG_URI");
    if (admin.isEmpty()) QSKIP("VORNAL_TEST_PG_URI is not set (scripts/with-postgres.sh starts a server)");
    // The process id keeps the database name apart from other runs, and the DROP first clears
    // anything left behind.
    const std::string database = "vornal_chart_" + std::to_string(::getpid());
    PGconn* server = PQconnectdb(admin.constData());
    QCOMPARE(PQstatus(server), CONNECTION_OK);
    pgValue(server, "DROP DATABASE IF EXISTS " + database);
    pgValue(server, "CREATE DATABASE " + database);
    const std::string uri = withDatabase(admin.toStdString(), database);
    {
      const std::unique_ptr<archive::Archive> created = archive::openArchive(uri);
      QVERIFY(archive::ingestBytes(*created, pass(kPassStarts[0], 1), "pass.kss", "alpha").committed);
    }
    // The copy keeps the span's start but ends after the first pass. The chart holds the local
    // span by reference, so the chart is reset at the end, before the span goes out of scope.
    ArchiveSpan span = span_;
    span.connect = [uri] { return archive::openExistingArchive(uri); };
    span.toExclusive = kPassStarts[0] + kPassSeconds + 1;
    chart_->setSpanSource([&span] { return &span; });
    QSignalSpy shown(chart_.get(), &TrendChart::trendShown);
    chart_->plotField(*store_, kField, false);
    QVERIFY(shown.wait(20000));
    const auto before = chart_->shownSpan();

    // Another session holds the receptions: the next trend waits on the server.
    PGconn* holder = PQconnectdb(uri.c_str());
    QCOMPARE(PQstatus(holder), CONNECTION_OK);
    pgValue(holder, "BEGIN");
    // The open transaction keeps the exclusive lock, so the chart's next query on receptions
    // blocks on the server.
    pgValue(holder, "LOCK TABLE receptions IN ACCESS EXCLUSIVE MODE");
    // Counts the sessions in this database that are waiting on a lock. "1" means the chart's
    // statement is queued behind the holder.
    const std::string waiting = "SELECT count(*) FROM pg_stat_activity WHERE datname = '" + database +
                                "' AND wait_event_type = 'Lock'";
    chart_->zoomToSpan({kPassStarts[0], kPassStarts[0] + 60});
    QTRY_COMPARE_WITH_TIMEOUT(pgValue(server, waiting), std::string("1"), 10000);
    QTest::keyClick(chart_.get(), Qt::Key_Escape);
    // Ended on the server at once, not when the lock goes.
    QTRY_COMPARE_WITH_TIMEOUT(pgValue(server, waiting), std::string("0"), 5000);
    QCOMPARE(chart_->shownSpan(), before);
    PQfinish(holder);

    // The next zoom reads on a connection made anew.
    chart_->zoomToSpan({kPassStarts[0], kPassStarts[0] + 60});
    QVERIFY(shown.wait(20000));
    // The new connection reads a 60-second span once the lock is gone.
    QCOMPARE(chart_->shownSpan()->toExclusive - chart_->shownSpan()->from, 60);
    chart_.reset();
    // FORCE drops the database even if connections to it remain.
    pgValue(server, "DROP DATABASE IF EXISTS " + database + " WITH (FORCE)");
    PQfinish(server);
  }

  void aSilentServerNeverHoldsUpTheWindow() {
    // This limits connecting to 2 seconds, so the test can wait past the limit.
    qputenv("VORNAL_ARCHIVE_CONNECT_SECONDS", "2");
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    // Sockets from nextPendingConnection are children of the server, so they go away with it.
    // Until then they keep the connection open without a reply.
    std::vector<QTcpSocket*> held;  // accepted, never answered
    connect(&server, &QTcpServer::newConnection, this, [&] {
      while (QTcpSocket* socket = server.nextPendingConnection()) held.push_back(socket);
    });
    ArchiveSpan silent = span_;
    const std::string uri = "postgresql://vornal@127.0.0.1:" + std::to_string(server.serverPort()) + "/vornal";
    silent.connect = [uri] { return archive::openExistingArchive(uri); };
    chart_->setSpanSource([&silent] { return &silent; });

    // The timer ticks every 10 ms on the window's thread. At least 30 ticks in 800 ms shows the
    // event loop kept running while the connection hung.
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
    timer.start(10);
    QSignalSpy status(chart_.get(), &TrendChart::statusReported);
    chart_->plotField(*store_, kField, false);
    QVERIFY(chart_->fetching());
    auto* cancel = chart_->findChild<QPushButton*>(QStringLiteral("chartCancel"));
    QVERIFY(cancel != nullptr);
    QVERIFY(cancel->isVisible());
    QTest::qWait(800);
    QVERIFY2(ticks >= 30, qPrintable(QString::number(ticks)));
    // The time limit ends the wait with a reason naming the server.
    QVERIFY(status.wait(10000));
    // The reported reason must include the silent server's port.
    QVERIFY2(status.at(0).at(0).toString().contains(QString::number(server.serverPort())),
             qPrintable(status.at(0).at(0).toString()));
    QVERIFY(!chart_->fetching());
    QVERIFY(!cancel->isVisible());

    // Cancel while it waits: nothing reported, the window free.
    chart_->plotField(*store_, kField, false);
    cancel = chart_->findChild<QPushButton*>(QStringLiteral("chartCancel"));
    QVERIFY(cancel != nullptr && cancel->isVisible());
    QTest::mouseClick(cancel, Qt::LeftButton);
    QVERIFY(!chart_->fetching());
    status.clear();
    // The wait of 2.5 seconds outlasts the 2-second limit, so a late report from the cancelled
    // fetch would be seen.
    QTest::qWait(2500);
    QCOMPARE(status.size(), 0);
    // The limit is removed so that it does not outlive this test.
    qunsetenv("VORNAL_ARCHIVE_CONNECT_SECONDS");
  }
};

// The moc include is needed because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(ArchiveTrendChartTest)
#include "archive_trend_chart_test.moc"

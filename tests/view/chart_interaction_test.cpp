#include <QApplication>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QHelpEvent>
#include <QImageReader>
#include <QLineSeries>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "telemetry/record_store.h"
#include "view/trend_chart.h"

// Fields are named by their numbers here; F() makes the index the API takes.
using FieldIndex = int;
constexpr vornal::telemetry::FieldIndex F(int field) { return vornal::telemetry::FieldIndex(field); }
using vornal::telemetry::RecordStore;
using vornal::view::TrendChart;
using vornal::view::Triad;
using vornal::view::ValueRange;

namespace {

constexpr FieldIndex kBatteryVoltage = 14;  // type 2
constexpr Triad kMagField = {F(92), F(93), F(94)};   // type 20
constexpr int kRows = 12;

// Row r of field f holds r + f / 1000 + 0.5, so every cell is told apart and
// shows its decimal separator; row 4 of the battery voltage cannot be drawn.
double cell(int row, FieldIndex field) {
  if (field == kBatteryVoltage && row == 4) return std::numeric_limits<double>::quiet_NaN();
  return row + field / 1000.0 + 0.5;
}

std::string rxAt(int row) {
  return "2019-01-11 06:00:" + std::string(row < 10 ? "0" : "") + std::to_string(row);
}

void fill(RecordStore& store, int type) {
  const auto range = vornal::telemetry::fieldRange(vornal::telemetry::BeaconType(type));
  for (int row = 1; row <= kRows; ++row) {
    const auto record = store.appendRecord(vornal::telemetry::BeaconType(type));
    QVERIFY(record.has_value());
    record->setRxTimestamp(rxAt(row));
    for (auto i = range.first; i <= range.last; ++i) record->value(i) = cell(row, i.value);
  }
}

enum class Plot { Line, Bars, TriadLine, TriadBars };

void plot(TrendChart& chart, const RecordStore& store, Plot kind) {
  switch (kind) {
    case Plot::Line:
      chart.plotField(store, F(kBatteryVoltage), false);
      break;
    case Plot::Bars:
      chart.plotField(store, F(kBatteryVoltage), true);
      break;
    case Plot::TriadLine:
      chart.plotField(store, kMagField[0], false);
      chart.plotTriad(store, kMagField, kMagField[0]);
      break;
    case Plot::TriadBars:
      chart.plotField(store, kMagField[0], true);
      chart.plotTriad(store, kMagField, kMagField[0]);
      break;
  }
}

// Row and series as the chart's own items report a hover or a click: a line
// by the place on it, bars by index and set.
void hover(TrendChart& chart, int series, qreal rowPlace, bool state) {
  const QList<QAbstractSeries*> all = chart.chart()->series();
  if (auto* bars = qobject_cast<QBarSeries*>(all.first())) {
    emit bars->barSets().at(series)->hovered(state, static_cast<int>(rowPlace));
  } else {
    emit qobject_cast<QLineSeries*>(all.at(series))->hovered(QPointF(rowPlace, 0), state);
  }
}

// Where a cell stands in the view's coordinates; a bar is aimed at halfway up.
// A row's bars stand side by side about its middle, so only the middle one of
// three stands right there.
QPoint cellInView(TrendChart& chart, int series, int row, qreal value) {
  QChart* c = chart.chart();
  QAbstractSeries* s = c->series().at(qobject_cast<QBarSeries*>(c->series().first()) ? 0 : series);
  const QPointF inChart = c->mapToPosition(QPointF(row - 1, value), s);
  return chart.mapFromScene(c->mapToScene(inChart));
}

QRectF plotArea(TrendChart& chart) {
  return chart.mapFromScene(chart.chart()->mapToScene(chart.chart()->plotArea())).boundingRect();
}

double valueAtY(TrendChart& chart, qreal y) {
  const QRectF area = plotArea(chart);
  const ValueRange range = chart.valueRange();
  return range.low + (area.bottom() - y) / area.height() * (range.high - range.low);
}

void wheel(TrendChart& chart, QPoint at, int angle) {
  QWheelEvent event(at, chart.viewport()->mapToGlobal(at), QPoint(), QPoint(0, angle), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(chart.viewport(), &event);
}

void drag(TrendChart& chart, QPoint from, QPoint to) {
  QTest::mousePress(chart.viewport(), Qt::LeftButton, Qt::NoModifier, from);
  const QPoint halfway = (from + to) / 2;
  QTest::mouseMove(chart.viewport(), halfway);
  QTest::mouseMove(chart.viewport(), to);
  QTest::mouseRelease(chart.viewport(), Qt::LeftButton, Qt::NoModifier, to);
}

}  // namespace

Q_DECLARE_METATYPE(Plot)

class ChartInteractionTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void hoverNamesPositionTimeAndValue_data();
  void hoverNamesPositionTimeAndValue();
  void tooltipStaysWhileTheMouseRests_data();
  void tooltipStaysWhileTheMouseRests();
  void clickOnAPointReportsItsRecord_data();
  void clickOnAPointReportsItsRecord();
  void wheelZoomsAboutTheMouse();
  void dragZoomsToTheChosenValuesAndIsNoClick();
  void doubleClickAndNewPlotShowTheFullRange();
  void contextMenuSavesThePictureAsPng();
  void failedOrCancelledSaveWritesNothing();

 private:
  std::unique_ptr<RecordStore> store_ = std::make_unique<RecordStore>(vornal::telemetry::kRecordCapacity);
  std::unique_ptr<TrendChart> chart_;
};

void ChartInteractionTest::init() {
  store_->resetStore();
  fill(*store_, 2);
  fill(*store_, 20);
  chart_ = std::make_unique<TrendChart>();
  chart_->resize(800, 400);
  chart_->show();
  QVERIFY(QTest::qWaitForWindowExposed(chart_.get()));
}

void ChartInteractionTest::cleanup() {
  QToolTip::hideText();
  chart_.reset();
}

void ChartInteractionTest::hoverNamesPositionTimeAndValue_data() {
  QTest::addColumn<Plot>("kind");
  QTest::addColumn<int>("series");
  QTest::addColumn<qreal>("rowPlace");  // 0 = first row
  QTest::addColumn<QString>("tooltip");
  QTest::newRow("line, on a point") << Plot::Line << 0 << 6.0 << "#7  2019-01-11 06:00:07  7,514";
  // The line passes between rows: the nearer one is meant.
  QTest::newRow("line, between rows") << Plot::Line << 0 << 1.6 << "#3  2019-01-11 06:00:03  3,514";
  // Row 4 has no point, so the points after it are not counted by index.
  QTest::newRow("line after an undrawn cell")
      << Plot::Line << 0 << 4.0 << "#5  2019-01-11 06:00:05  5,514";
  QTest::newRow("line on an undrawn cell")
      << Plot::Line << 0 << 3.0 << "#4  2019-01-11 06:00:04  NaN";
  QTest::newRow("bar") << Plot::Bars << 0 << 11.0 << "#12  2019-01-11 06:00:12  12,514";
  // A bar cannot show NaN, its tooltip still names the value as stored.
  QTest::newRow("bar of an undrawn cell")
      << Plot::Bars << 0 << 3.0 << "#4  2019-01-11 06:00:04  NaN";
  QTest::newRow("vector line, Z") << Plot::TriadLine << 2 << 0.0
                                  << "#1  2019-01-11 06:00:01  1,594";
  QTest::newRow("vector bars, Y") << Plot::TriadBars << 1 << 9.0
                                  << "#10  2019-01-11 06:00:10  10,593";
}

void ChartInteractionTest::hoverNamesPositionTimeAndValue() {
  QFETCH(Plot, kind);
  QFETCH(int, series);
  QFETCH(qreal, rowPlace);
  QFETCH(QString, tooltip);
  chart_->setDecimalSeparator(',');
  plot(*chart_, *store_, kind);
  // The next import empties the store before the chart is plotted again: until
  // then the chart still names what it shows.
  store_->resetStore();

  hover(*chart_, series, rowPlace, true);
  QTRY_VERIFY(QToolTip::isVisible());
  QCOMPARE(QToolTip::text(), tooltip);

  hover(*chart_, series, rowPlace, false);
  QTRY_VERIFY(!QToolTip::isVisible());
}

void ChartInteractionTest::tooltipStaysWhileTheMouseRests_data() {
  QTest::addColumn<Plot>("kind");
  QTest::newRow("line") << Plot::Line;
  QTest::newRow("bars") << Plot::Bars;
}

void ChartInteractionTest::tooltipStaysWhileTheMouseRests() {
  QFETCH(Plot, kind);
  plot(*chart_, *store_, kind);
  hover(*chart_, 0, 6.0, true);
  QTRY_VERIFY(QToolTip::isVisible());
  const QString text = QToolTip::text();

  // The request Qt sends once the mouse has rested a moment on the point.
  const QPoint at = cellInView(*chart_, 0, 7, cell(7, kBatteryVoltage) / 2);
  QHelpEvent rest(QEvent::ToolTip, at, chart_->viewport()->mapToGlobal(at));
  QApplication::sendEvent(chart_->viewport(), &rest);
  QTest::qWait(300);
  QVERIFY(QToolTip::isVisible());
  QCOMPARE(QToolTip::text(), text);

  hover(*chart_, 0, 6.0, false);
  QTRY_VERIFY(!QToolTip::isVisible());
}

void ChartInteractionTest::clickOnAPointReportsItsRecord_data() {
  QTest::addColumn<Plot>("kind");
  QTest::addColumn<int>("series");
  QTest::addColumn<int>("row");
  QTest::newRow("line") << Plot::Line << 0 << 9;
  QTest::newRow("bar") << Plot::Bars << 0 << 3;
  QTest::newRow("vector line, X") << Plot::TriadLine << 0 << 12;
  QTest::newRow("vector bars, Y") << Plot::TriadBars << 1 << 1;
}

void ChartInteractionTest::clickOnAPointReportsItsRecord() {
  QFETCH(Plot, kind);
  QFETCH(int, series);
  QFETCH(int, row);
  plot(*chart_, *store_, kind);
  const FieldIndex field =
      kind == Plot::Line || kind == Plot::Bars ? kBatteryVoltage : kMagField[series].value;
  const double value =
      kind == Plot::Bars || kind == Plot::TriadBars ? cell(row, field) / 2 : cell(row, field);
  QSignalSpy clicked(chart_.get(), &TrendChart::recordClicked);

  QTest::mouseClick(chart_->viewport(), Qt::LeftButton, Qt::NoModifier,
                    cellInView(*chart_, series, row, value));

  QCOMPARE(clicked.size(), 1);
  QCOMPARE(clicked.first().first().toInt(), row);
}

void ChartInteractionTest::wheelZoomsAboutTheMouse() {
  plot(*chart_, *store_, Plot::Line);
  const ValueRange full = chart_->valueRange();
  const QRectF area = plotArea(*chart_);
  const QPoint at(static_cast<int>(area.center().x()),
                  static_cast<int>(area.top() + area.height() * 0.3));
  const double anchor = valueAtY(*chart_, at.y());

  wheel(*chart_, at, 120);
  const ValueRange in = chart_->valueRange();
  QCOMPARE(in.high - in.low, (full.high - full.low) / 1.25);
  QCOMPARE(valueAtY(*chart_, at.y()), anchor);

  // Back out by the same notch: the same range as before.
  wheel(*chart_, at, -120);
  QCOMPARE(chart_->valueRange().low, full.low);
  QCOMPARE(chart_->valueRange().high, full.high);

  // Zooming out stops well before the values are lost from sight.
  for (int i = 0; i < 100; ++i) wheel(*chart_, at, -120);
  const ValueRange out = chart_->valueRange();
  QVERIFY(out.high - out.low > (full.high - full.low) * 100);
  QVERIFY(out.high - out.low <= (full.high - full.low) * vornal::view::kMaxZoomOut);
  QCOMPARE(chart_->fullValueRange().low, full.low);
  QCOMPARE(chart_->fullValueRange().high, full.high);
}

void ChartInteractionTest::dragZoomsToTheChosenValuesAndIsNoClick() {
  plot(*chart_, *store_, Plot::Line);
  const ValueRange full = chart_->valueRange();
  // Start the drag right on a point, which a click there would select.
  const QPoint from = cellInView(*chart_, 0, 7, cell(7, kBatteryVoltage));
  const QPoint to = from + QPoint(25, 60);
  const double top = valueAtY(*chart_, from.y());
  const double bottom = valueAtY(*chart_, to.y());
  QSignalSpy clicked(chart_.get(), &TrendChart::recordClicked);

  drag(*chart_, from, to);

  QCOMPARE(clicked.size(), 0);
  QCOMPARE(chart_->valueRange().low, bottom);
  QCOMPARE(chart_->valueRange().high, top);
  QVERIFY(chart_->valueRange().high - chart_->valueRange().low < (full.high - full.low) / 2);

  // A press that barely moves is a click, not a zoom into a sliver.
  const ValueRange zoomed = chart_->valueRange();
  const QPoint onPoint = cellInView(*chart_, 0, 6, cell(6, kBatteryVoltage));
  QVERIFY(plotArea(*chart_).contains(onPoint));
  drag(*chart_, onPoint, onPoint + QPoint(0, 1));
  QCOMPARE(chart_->valueRange().low, zoomed.low);
  QCOMPARE(chart_->valueRange().high, zoomed.high);
  QCOMPARE(clicked.size(), 1);
}

void ChartInteractionTest::doubleClickAndNewPlotShowTheFullRange() {
  plot(*chart_, *store_, Plot::Bars);
  const ValueRange full = chart_->valueRange();
  const QRectF area = plotArea(*chart_);
  const QPoint centre = area.center().toPoint();

  wheel(*chart_, centre, 360);
  QVERIFY(chart_->valueRange().high - chart_->valueRange().low < full.high - full.low);
  QTest::mouseDClick(chart_->viewport(), Qt::LeftButton, Qt::NoModifier, centre);
  QCOMPARE(chart_->valueRange().low, full.low);
  QCOMPARE(chart_->valueRange().high, full.high);

  // A new plot shows its own data whole, whatever the last one was zoomed to.
  wheel(*chart_, centre, 360);
  plot(*chart_, *store_, Plot::TriadLine);
  const ValueRange triad = chart_->valueRange();
  QCOMPARE(chart_->fullValueRange().low, triad.low);
  QCOMPARE(chart_->fullValueRange().high, triad.high);
  QVERIFY(triad.low <= cell(1, kMagField[0].value) && triad.high >= cell(kRows, kMagField[2].value));
}

void ChartInteractionTest::contextMenuSavesThePictureAsPng() {
  plot(*chart_, *store_, Plot::TriadBars);
  QTemporaryDir folder;
  QVERIFY(folder.isValid());
  const QString path = folder.filePath(QStringLiteral("vector.png"));
  chart_->setSaveFileChooser([&](QWidget*) { return path; });
  QSignalSpy status(chart_.get(), &TrendChart::statusReported);

  // Pick the menu's entry the way a user would, once the menu is up.
  QString entry;
  QTimer::singleShot(0, this, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr) return;
    for (QAction* action : menu->actions()) {
      if (action->text() == QStringLiteral("Save Chart as PNG\u2026")) {
        entry = action->text();
        menu->setActiveAction(action);
        QTest::keyClick(menu, Qt::Key_Return);
        return;
      }
    }
    menu->close();
  });
  const QPoint at = plotArea(*chart_).center().toPoint();
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, chart_->viewport()->mapToGlobal(at));
  QApplication::sendEvent(chart_->viewport(), &event);

  QVERIFY(!entry.isEmpty());
  QCOMPARE(status.size(), 1);
  QCOMPARE(status.first().first().toString(), path + " has been written");
  QImageReader reader(path);
  QCOMPARE(reader.format(), QByteArray("png"));
  const QImage saved = reader.read();
  QCOMPARE(saved.size(), chart_->size() * chart_->devicePixelRatioF());
  // The picture carries a title that the chart in the window leaves to its frame.
  QVERIFY(saved != chart_->grab().toImage().convertToFormat(saved.format()));
  // Only the picture is left in the folder: no temporary file stays behind.
  QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"vector.png"});
}

void ChartInteractionTest::failedOrCancelledSaveWritesNothing() {
  plot(*chart_, *store_, Plot::Line);
  QTemporaryDir folder;
  QVERIFY(folder.isValid());
  QString chosen;
  chart_->setSaveFileChooser([&](QWidget*) { return chosen; });
  QSignalSpy status(chart_.get(), &TrendChart::statusReported);

  chart_->saveChartAsPng();  // cancelled
  QCOMPARE(status.size(), 0);

  chosen = folder.filePath(QStringLiteral("missing/chart.png"));
  chart_->saveChartAsPng();
  QCOMPARE(status.size(), 1);
  const QString text = status.first().first().toString();
  const QString failed = chosen + " could not be written: ";
  QVERIFY2(text.startsWith(failed) && text.size() > failed.size(), qPrintable(text));
  QVERIFY(!QFile::exists(chosen));
  QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
           QStringList{});
}

QTEST_MAIN(ChartInteractionTest)
#include "chart_interaction_test.moc"

/*
 * Tests TrendChart, which draws one field, or three fields as a triad, from the records of one
 * beacon type in a RecordStore. It draws them as a line or as bars over a category axis of row
 * labels and a value axis. Before each slot, init empties the shared store and builds a new 800 by
 * 300 chart. The slot then fills records through appendRecords, plots them, and compares the
 * chart's accessors with values from the same row * 1000 + field rule. Each _data slot supplies
 * the rows its test runs once per.
 */
#include "view/trend_chart.h"

#include <QCategoryAxis>
#include <QChart>
#include <QTemporaryDir>
#include <QTest>
#include <QValueAxis>
#include <QTextDocumentFragment>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "telemetry/record_store.h"

using vornal::telemetry::BeaconType;
// Fields are named by their numbers here; F() makes the index the API takes.
using FieldIndex = int;
constexpr vornal::telemetry::FieldIndex F(int field) { return vornal::telemetry::FieldIndex(field); }
using vornal::telemetry::RecordStore;
using vornal::telemetry::RecordWriter;
using vornal::view::TrendChart;
using vornal::view::Triad;

namespace {

// "2019-01-11 06:mm:ss" for a running second; rows of one second share a label.
std::string timestampAt(int second) {
  char text[32];
  // The minute wraps at 60, so rows past an hour repeat earlier labels; second 75 gives
  // "2019-01-11 06:01:15".
  std::snprintf(text, sizeof text, "2019-01-11 06:%02d:%02d", (second / 60) % 60, second % 60);
  return text;
}

// Rows are numbered from 1. QVERIFY returns only from this helper, so a failed append stops the
// filling while the calling test carries on.
void appendRecords(RecordStore& store, int type, int count,
                   const std::function<void(int row, const RecordWriter&)>& fill) {
  for (int row = 1; row <= count; ++row) {
    const auto record = store.appendRecord(BeaconType(type));
    QVERIFY(record.has_value());
    fill(row, *record);
  }
}

// Every field of a record holds row * 1000 + field; row labels run by the second.
void appendPlain(RecordStore& store, int type, int count) {
  const vornal::telemetry::FieldRange range = vornal::telemetry::fieldRange(BeaconType(type));
  appendRecords(store, type, count, [range](int row, const RecordWriter& record) {
    record.setRxTimestamp(timestampAt(row));
    // The range is inclusive at both ends; row 3 gives field 14 the value 3014.
    for (auto i = range.first; i <= range.last; ++i) record.value(i) = row * 1000.0 + i.value;
  });
}

// Rebuilds the values appendPlain wrote for one field, so results can be compared exactly.
QList<qreal> plainValues(FieldIndex field, int rows) {
  QList<qreal> values;
  for (int row = 1; row <= rows; ++row) values.append(row * 1000.0 + field);
  return values;
}

QCategoryAxis* rowAxis(TrendChart& chart) {
  const QList<QAbstractAxis*> axes = chart.chart()->axes(Qt::Horizontal);
  // Null unless the chart has exactly one horizontal axis and that axis is a QCategoryAxis.
  return axes.size() == 1 ? qobject_cast<QCategoryAxis*>(axes.first()) : nullptr;
}

// The text an axis label draws: rich text, with the invisible padding removed.
QStringList shownAxisLabels(TrendChart& chart) {
  QStringList shown;
  QCategoryAxis* axis = rowAxis(chart);
  if (axis == nullptr) return shown;
  for (const QString& label : axis->categoriesLabels()) {
    // Parsing the label as HTML decodes entities and drops tags, and removing U+200B leaves only
    // the visible characters for comparison.
    shown.append(QTextDocumentFragment::fromHtml(label).toPlainText().remove(QChar(0x200B)));
  }
  return shown;
}

QList<int> everyKthRow(int rows, int k) {
  QList<int> list;
  // For 101 rows with k = 2, this gives rows 1, 3, …, 101.
  for (int row = 1; row <= rows; row += k) list.append(row);
  return list;
}

}  // namespace

class TrendChartTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void singleFieldAsLineOrBars_data();
  void singleFieldAsLineOrBars();
  void fixedLabelStepLabelsEveryKthRow_data();
  void fixedLabelStepLabelsEveryKthRow();
  void triadKeepsTheLastStyleAndUsesTheVectorColours_data();
  void triadKeepsTheLastStyleAndUsesTheVectorColours();
  void triadTakesItsRowsFromTheSelectedField();
  void repeatedAndOddRowLabelsAllReachTheAxis();
  void typeWithoutRecordsDrawsNoData();
  void cellsThatCannotBeDrawnAreLeftOut();
  void valueAxisDependsOnlyOnTheValues();
  void savedPictureIsTitled();
  void extremeValuesGetAFiniteAxisAndArePlotted_data();
  void extremeValuesGetAFiniteAxisAndArePlotted();

 private:
  // One store serves every test function; init empties it rather than building a new one.
  std::unique_ptr<RecordStore> store_ = std::make_unique<RecordStore>(vornal::telemetry::kRecordCapacity);
  std::unique_ptr<TrendChart> chart_;
};

// Qt Test runs init before each test function and before each of its data rows, so no state
// carries over.
void TrendChartTest::init() {
  store_->resetStore();
  chart_ = std::make_unique<TrendChart>();
  // A fixed size keeps the label steps and the pixel checks the same from run to run.
  chart_->resize(800, 300);
}

void TrendChartTest::singleFieldAsLineOrBars_data() {
  QTest::addColumn<bool>("bar");
  QTest::newRow("line") << false;
  QTest::newRow("bars") << true;
}

void TrendChartTest::singleFieldAsLineOrBars() {
  QFETCH(bool, bar);
  appendPlain(*store_, 2, 12);
  appendPlain(*store_, 1, 3);  // another type's records stay out of the chart
  // Field 14 belongs to type 2, so only its 12 records become rows.
  chart_->plotField(*store_, F(14), bar);

  QCOMPARE(chart_->barStyle(), bar);
  QCOMPARE(chart_->rowCount(), 12);
  QCOMPARE(chart_->seriesCount(), 1);
  QCOMPARE(chart_->seriesNames(), QStringList{"Battery Voltage"});
  QCOMPARE(chart_->seriesValues(0), plainValues(14, 12));
  QCOMPARE(chart_->rowLabels().first(), "06:00:01");
  QCOMPARE(chart_->rowLabels().last(), "06:00:12");
  // No fixed step at 12 rows; the axis labels itself automatically.
  QCOMPARE(chart_->labelStep(), std::nullopt);

  // Drawing again replaces the data rather than adding to it.
  chart_->plotField(*store_, F(5), bar);
  QCOMPARE(chart_->seriesNames(), QStringList{"Curr Flash"});
  // Field 5 is of type 1, so the redrawn chart has type 1's 3 rows.
  QCOMPARE(chart_->seriesValues(0), plainValues(5, 3));
  QCOMPARE(chart_->rowCount(), 3);
  QVERIFY(!chart_->grab().isNull());
}

void TrendChartTest::fixedLabelStepLabelsEveryKthRow_data() {
  QTest::addColumn<int>("rows");
  QTest::addColumn<bool>("triad");
  QTest::addColumn<int>("k");
  QTest::newRow("101 rows, one series") << 101 << false << 2;
  QTest::newRow("175 rows, one series") << 175 << false << 4;
  QTest::newRow("1000 rows, one series") << 1000 << false << 20;
  QTest::newRow("41 rows, three series") << 41 << true << 1;
  // The step grows with the row count, and three series need a larger step than one: 25 against 20
  // at 1000 rows.
  QTest::newRow("1000 rows, three series") << 1000 << true << 25;
}

void TrendChartTest::fixedLabelStepLabelsEveryKthRow() {
  QFETCH(int, rows);
  QFETCH(bool, triad);
  QFETCH(int, k);
  appendPlain(*store_, 20, rows);
  if (triad) {
    chart_->plotTriad(*store_, Triad{F(110), F(111), F(112)}, F(111));
  } else {
    chart_->plotField(*store_, F(111), false);
  }

  QCOMPARE(chart_->labelStep(), std::optional<int>(k));
  const QList<int> labelled = everyKthRow(rows, k);
  QCOMPARE(chart_->labelledRows(), labelled);
  QStringList expected;
  // labelledRows counts from 1 while rowLabels is indexed from 0.
  for (int row : labelled) expected.append(chart_->rowLabels().at(row - 1));
  QCOMPARE(shownAxisLabels(*chart_), expected);
  QVERIFY(!chart_->grab().isNull());
}

void TrendChartTest::triadKeepsTheLastStyleAndUsesTheVectorColours_data() {
  QTest::addColumn<bool>("bar");
  QTest::newRow("after bars") << true;
  QTest::newRow("after a line") << false;
}

void TrendChartTest::triadKeepsTheLastStyleAndUsesTheVectorColours() {
  QFETCH(bool, bar);
  appendPlain(*store_, 24, 30);
  chart_->plotField(*store_, F(270), bar);
  chart_->plotTriad(*store_, Triad{F(264), F(265), F(266)}, F(266));

  QCOMPARE(chart_->barStyle(), bar);
  QCOMPARE(chart_->seriesCount(), 3);
  QCOMPARE(chart_->seriesNames(), (QStringList{"GPS Pos X", "GPS Pos Y", "GPS Pos Z"}));
  // The colours are fixed per series position: the first, second and third field of the triad.
  const QColor colours[] = {QColor(70, 130, 180), QColor(34, 139, 34), QColor(176, 48, 96)};
  for (int s = 0; s < 3; ++s) {
    QCOMPARE(chart_->seriesColor(s), colours[s]);
    QCOMPARE(chart_->seriesValues(s), plainValues(264 + s, 30));
  }
  QCOMPARE(chart_->rowCount(), 30);
  QCOMPARE(chart_->labelStep(), std::nullopt);  // 30 rows: automatic

  // The single field drawn afterwards is one series again, without the colours.
  chart_->plotField(*store_, F(270), !bar);
  QCOMPARE(chart_->seriesCount(), 1);
  QCOMPARE(chart_->barStyle(), !bar);
}

void TrendChartTest::triadTakesItsRowsFromTheSelectedField() {
  appendPlain(*store_, 21, 50);
  appendPlain(*store_, 20, 7);
  // Fields of type 20 over the rows of the selected field's type 21: the value
  // slots of another type are empty.
  chart_->plotTriad(*store_, Triad{F(110), F(111), F(112)}, F(143));
  // The triad's fields are of type 20, but the row count comes from the selected field 143 of type
  // 21: 50 rows, not 7.
  QCOMPARE(chart_->rowCount(), 50);
  // Fifty rows in three series already take a fixed step, here 1.
  QCOMPARE(chart_->labelStep(), std::optional<int>(1));
  QCOMPARE(chart_->seriesValues(0).size(), 50);
}

void TrendChartTest::repeatedAndOddRowLabelsAllReachTheAxis() {
  const std::string timestamps[] = {
      "2019-01-11 06:07:08", "2019-01-11 06:07:08", "", "", "2019-01-11 <b>&amp;</b>", "short"};
  appendRecords(*store_, 1, 6, [&](int row, const RecordWriter& record) {
    record.setRxTimestamp(timestamps[row - 1]);
  });
  chart_->plotField(*store_, F(0), true);

  // Each label is the eight characters after the date: markup is cut after "&amp;", a short text
  // gives an empty label, and equal timestamps still give two labels.
  const QStringList labels{"06:07:08", "06:07:08", "", "", "<b>&amp;", ""};
  QCOMPARE(chart_->rowLabels(), labels);
  QCOMPARE(chart_->labelledRows(), (QList<int>{1, 2, 3, 4, 5, 6}));
  // The shown text equals the raw label, so "<b>&amp;" reaches the axis as literal characters, not
  // as markup.
  QCOMPARE(shownAxisLabels(*chart_), labels);
}

void TrendChartTest::typeWithoutRecordsDrawsNoData() {
  appendPlain(*store_, 1, 5);
  chart_->plotField(*store_, F(5), true);
  chart_->plotField(*store_, F(60), true);  // type 5 has no records
  QCOMPARE(chart_->rowCount(), 0);
  // The series still exists but holds no values.
  QCOMPARE(chart_->seriesValues(0), QList<qreal>{});
  QCOMPARE(chart_->labelledRows(), QList<int>{});

  chart_->plotTriad(*store_, Triad{F(92), F(93), F(94)}, F(92));
  QCOMPARE(chart_->rowCount(), 0);
  // The loop runs over however many series the chart kept for an empty triad.
  for (int s = 0; s < chart_->seriesCount(); ++s) QCOMPARE(chart_->seriesValues(s), QList<qreal>{});
  QVERIFY(!chart_->grab().isNull());
}

void TrendChartTest::cellsThatCannotBeDrawnAreLeftOut() {
  const double cells[] = {1.5, std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(), -2.0,
                          -std::numeric_limits<double>::infinity(), 1e300};
  appendRecords(*store_, 1, 6, [&](int row, const RecordWriter& record) {
    record.value(F(3)) = cells[row - 1];
  });
  chart_->plotField(*store_, F(3), false);
  // As a line, NaN and both infinities are left out, so 6 cells give 3 points.
  QCOMPARE(chart_->seriesValues(0), (QList<qreal>{1.5, -2.0, 1e300}));
  QVERIFY(!chart_->grab().isNull());
  chart_->plotField(*store_, F(3), true);
  // As bars, each cell keeps its slot, with 0 in place of each non-finite value, so the bars stay
  // aligned with their rows.
  QCOMPARE(chart_->seriesValues(0), (QList<qreal>{1.5, 0, 0, -2.0, 0, 1e300}));
  QVERIFY(!chart_->grab().isNull());
}

// A chart that showed other data first, or none, gives the same data the same
// value axis.
void TrendChartTest::valueAxisDependsOnlyOnTheValues() {
  appendPlain(*store_, 2, 12);
  // Values of other ranges, each plotted before the pass's field.
  const double others[][2] = {{0, 1}, {0, 0.3}, {-3, 100}, {1, 7}, {-0.01, 0.02}, {5, 5.5}};
  // The whole check runs once for lines and once for bars.
  for (const bool bar : {false, true}) {
    TrendChart fresh;
    fresh.resize(800, 300);
    fresh.plotField(*store_, F(14), bar);
    const vornal::view::ValueRange expected = fresh.valueRange();
    // The axis spans the values, bars from zero.
    QVERIFY(expected.low <= (bar ? 0 : 1014) && expected.high >= 12014);

    for (int first = 0; first < 6; ++first) {
      RecordStore other(vornal::telemetry::kRecordCapacity);
      appendRecords(other, 1, 2, [&](int row, const RecordWriter& record) {
        record.value(F(3)) = others[first][row - 1];
      });
      // Each pass first plots two type 1 values from a separate store, then the same field 14 as
      // the fresh chart.
      chart_->plotField(other, F(3), bar);
      chart_->plotField(*store_, F(14), bar);
      QCOMPARE(chart_->valueRange().low, expected.low);
      QCOMPARE(chart_->valueRange().high, expected.high);
    }
  }
}

void TrendChartTest::extremeValuesGetAFiniteAxisAndArePlotted_data() {
  constexpr double kMax = std::numeric_limits<double>::max();
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kTiny = std::numeric_limits<double>::denorm_min();
  QTest::addColumn<QList<double>>("cells");
  QTest::addColumn<bool>("bar");
  // The spread between -max and max overflows a double.
  QTest::newRow("both ends of double") << QList<double>{-kMax, 0, kMax} << false;
  QTest::newRow("both ends of double, bars") << QList<double>{kMax, -kMax, 1} << true;
  QTest::newRow("largest only") << QList<double>{kMax, kMax} << false;
  QTest::newRow("lowest and NaN") << QList<double>{-kMax, kNaN, -kMax / 3} << true;
  QTest::newRow("infinities and one value") << QList<double>{kInf, -kInf, 42} << false;
  // No cell here is finite, yet the axis must still be finite and ordered.
  QTest::newRow("nothing drawable") << QList<double>{kNaN, kInf} << false;
  QTest::newRow("denormals") << QList<double>{kTiny, 3 * kTiny, -kTiny} << false;
  // Equal values would give a zero-wide axis without widening.
  QTest::newRow("all equal") << QList<double>{-7.25, -7.25, -7.25} << false;
  QTest::newRow("all zero, bars") << QList<double>{0, 0} << true;
  // The two values are adjacent doubles, the least spread possible at that size.
  QTest::newRow("huge, nearly equal") << QList<double>{1e300, std::nextafter(1e300, kMax)} << false;
}

void TrendChartTest::extremeValuesGetAFiniteAxisAndArePlotted() {
  QFETCH(QList<double>, cells);
  QFETCH(bool, bar);
  appendRecords(*store_, 1, static_cast<int>(cells.size()), [&](int row, const RecordWriter& record) {
    record.value(F(3)) = cells[row - 1];
  });
  chart_->plotField(*store_, F(3), bar);

  const vornal::view::ValueRange range = chart_->valueRange();
  QVERIFY(std::isfinite(range.low) && std::isfinite(range.high));
  QVERIFY(std::isfinite(range.high - range.low));
  // A strictly positive span rules out the zero-wide axis that equal or missing values would give.
  QVERIFY(range.low < range.high);
  auto* axis = qobject_cast<QValueAxis*>(chart_->chart()->axes(Qt::Vertical).value(0));
  QVERIFY(axis != nullptr);
  // Every tick label is a number, short enough for the axis (the digits that
  // tell the ticks apart, in exponent form for huge and tiny values).
  for (int tick = 0; tick < axis->tickCount(); ++tick) {
    // Ticks are spaced evenly from low to high; with 5 ticks over 0 to 8, they are 0, 2, 4, 6, 8.
    const double value = range.low + (range.high - range.low) / (axis->tickCount() - 1) * tick;
    // Formats each value with the axis's own printf-style format, as the axis does for its labels.
    const QString label = QString::asprintf(axis->labelFormat().toLatin1().constData(), value);
    QVERIFY2(!label.contains(QLatin1String("inf")) && !label.contains(QLatin1String("nan")) &&
                 label.size() <= 15,
             qPrintable(label));
  }
  // Every finite cell is drawn inside the axis.
  int finite = 0;
  for (double cell : cells) finite += std::isfinite(cell) ? 1 : 0;
  const QList<qreal> drawn = chart_->seriesValues(0);
  // Bars keep one value per cell, and a line keeps only the finite cells.
  QCOMPARE(drawn.size(), bar ? cells.size() : finite);
  for (qreal value : drawn) {
    QVERIFY2(value >= range.low && value <= range.high, qPrintable(QString::number(value)));
  }
  // Where the drawn points lie stays a finite number of pixels.
  const QRectF plot = chart_->chart()->plotArea();
  // Pixels per unit of value must be finite, so no point lands at an infinite position.
  QVERIFY(std::isfinite(plot.height() / (range.high - range.low)));
  QVERIFY(!chart_->grab().isNull());
}

// The saved picture names the field, its unit and the time span of the
// plotted records; the chart in the window stays untitled.
void TrendChartTest::savedPictureIsTitled() {
  appendPlain(*store_, 2, 12);
  chart_->plotField(*store_, F(14), true);
  // Field name, unit in parentheses, then the first and last plotted rows' timestamps.
  QCOMPARE(chart_->pictureTitle(),
           QStringLiteral("Battery Voltage (mV), time span: 2019-01-11 06:00:01 -> 2019-01-11 06:00:12"));
  chart_->plotTriad(*store_, Triad{F(14), F(15), F(16)}, F(14));
  // The triad title gives the first field's name followed straight by a comma, with no unit.
  QVERIFY(chart_->pictureTitle().startsWith(QStringLiteral("Battery Voltage, ")));
  chart_->plotField(*store_, F(60), true);  // no records
  // With no records, the time span is left out along with its comma.
  QCOMPARE(chart_->pictureTitle(), QStringLiteral("Last RSSI (dBm)"));

  chart_->plotField(*store_, F(14), true);
  chart_->show();
  // Waiting for the window to be exposed makes the grab show the chart as laid out on screen.
  QVERIFY(QTest::qWaitForWindowExposed(chart_.get()));
  const QImage shown = chart_->grab().toImage();
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("chart.png"));
  // The test expects writePng to return no value when the write succeeds.
  QCOMPARE(chart_->writePng(path), std::nullopt);
  // Converting to the shown image's format lets the row comparison look at pixels alone.
  const QImage saved = QImage(path).convertToFormat(shown.format());
  QCOMPARE(saved.size(), shown.size());
  // The title takes the top of the picture: the plot lies lower there.
  int differingRows = 0;
  // Only the top quarter is compared; more than 5 differing rows there show the title pushed the
  // plot down.
  for (int y = 0; y < saved.height() / 4; ++y) {
    if (QImage(saved.copy(0, y, saved.width(), 1)) != QImage(shown.copy(0, y, shown.width(), 1))) ++differingRows;
  }
  QVERIFY(differingRows > 5);
  QVERIFY(chart_->chart()->title().isEmpty());
  // Saving leaves the chart in the window untouched: still untitled, and drawn exactly as before.
  QVERIFY(chart_->grab().toImage() == shown);
}

QTEST_MAIN(TrendChartTest)
#include "trend_chart_test.moc"

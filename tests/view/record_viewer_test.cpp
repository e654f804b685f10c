/*
 * Drives RecordViewer through a hand-built set of ViewerControls and a RecordStore filled with
 * synthetic records. Selecting a field picks its beacon type; from then on the slider, the
 * position box, the time labels and every value box follow the chosen position, the chart draws
 * the field or its three-field vector, and the frame title names what is drawn. Each test starts
 * from an emptied store, a new window and a new viewer. The viewer is destroyed before the window
 * whose controls it was given.
 */
#include "view/record_viewer.h"

#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QCheckBox>
#include <QGroupBox>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QTextDocument>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

#include <memory>
#include <string>

#include "telemetry/beacon_definitions.h"
#include "telemetry/record_store.h"
#include "view/field_source.h"
#include "view/shown_text.h"
#include "view/trend_chart.h"

using namespace vornal;
using telemetry::BeaconType;
// Fields are named by their numbers here; F() makes the index the API takes.
using FieldIndex = int;
// Tests name fields by plain int so QTest columns and loops can use them; F converts to the index
// type the API takes.
constexpr telemetry::FieldIndex F(int field) { return telemetry::FieldIndex(field); }
using telemetry::kFieldCount;
using telemetry::RecordStore;
using view::RecordViewer;
using view::TrendChart;
using view::ViewerControls;

namespace {

// A string_view need not end in a null byte, so the pointer and the size are passed together.
QString latin1(std::string_view text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Value of field i in record `row`: readable in a box as an integer.
double cell(int row, FieldIndex field) { return row * 1000.0 + field; }
// Matches how an integral cell is written in a box: row 7 of field 20 is 7 * 1000 + 20, shown as
// "7020".
QString cellText(int row, FieldIndex field) { return QString::number(row * 1000 + field); }

// The hour digit is the type modulo 10, so type 2 row 7 gives "2019-01-11 02:00:07" and types 2
// and 20 get different hours.
std::string rxAt(int type, int row) {
  return "2019-01-11 0" + std::to_string(type % 10) + ":00:" + (row < 10 ? "0" : "") +
         std::to_string(row);
}

// Rows are numbered from 1, as the position box counts them. Every field in the type's range gets
// cell(row, field), so a box's text shows which row and field it came from.
void appendRecords(RecordStore& store, int type, int count, bool firstWithoutRx = false) {
  for (int row = 1; row <= count; ++row) {
    const auto record = store.appendRecord(BeaconType(type));
    QVERIFY(record.has_value());
    // With firstWithoutRx set, only row 1 is left without a reception time, so the time span
    // starts with an empty text.
    if (row > 1 || !firstWithoutRx) record->setRxTimestamp(rxAt(type, row));
    record->setObcTime("obc " + std::to_string(type) + "/" + std::to_string(row));
    const telemetry::FieldRange range = telemetry::fieldRange(BeaconType(type));
    for (auto i = range.first; i <= range.last; ++i) record->value(i) = cell(row, i.value);
  }
}

// The window's controls as the main window lays them out: captions and units
// from the catalogue, all boxes light grey, slider from 1, bar box ticked. The
// option buttons stand on two pages, like tabs, so Qt cannot keep them
// exclusive by itself; each has a spot of its own, so a click finds it.
struct Window {
  // Top-level widget that every page, box and label is parented to; it is what gets shown and
  // activated.
  QWidget root;
  // Holds the option buttons of fields 0 to 57; the rest go on pageB.
  QWidget pageA{&root};
  QWidget pageB{&root};
  // Holds every value box and unit label.
  QWidget boxes{&root};
  // The controls handed to RecordViewer; the widgets below are owned by root through their
  // parents, not by this struct.
  ViewerControls w;

  Window() {
    root.resize(1000, 620);
    pageA.setGeometry(0, 0, 800, 100);
    pageB.setGeometry(0, 100, 800, 500);
    boxes.setGeometry(800, 300, 200, 300);
    // Buttons stand eight to a row, 100 px apart and 12 px down per row. For example, field 56 is
    // spot 56, so column 0 and row 7 at y 84 on page A. Field 48 sits one row above it. Field 58
    // is spot 0 on page B, directly below field 56.
    for (FieldIndex i = 0; i < kFieldCount; ++i) {
      const bool onA = i < 58;
      const int spot = onA ? i : i - 58;
      w.fieldButtons[i] = new QRadioButton(latin1(telemetry::fieldCaption(F(i))), onA ? &pageA : &pageB);
      w.fieldButtons[i]->setGeometry((spot % 8) * 100, (spot / 8) * 12, 95, 11);
      w.valueBoxes[i] = new QLineEdit(&boxes);
      // Every box starts with the same light grey base, so the viewer's first selection must
      // visibly set the others to white.
      QPalette grey = w.valueBoxes[i]->palette();
      grey.setColor(QPalette::Base, QColor(0xF0, 0xF0, 0xF0));
      w.valueBoxes[i]->setPalette(grey);
      w.unitLabels[i] = new QLabel(latin1(telemetry::fieldUnit(F(i))), &boxes);
    }
    w.timeSpanLabel = new QLabel(&root);
    w.obcTimeLabel = new QLabel(&root);
    w.rxTimeLabel = new QLabel(&root);
    w.positionBox = new QLineEdit(&root);
    w.recordSlider = new QScrollBar(Qt::Horizontal, &root);
    w.recordSlider->setGeometry(800, 150, 150, 20);
    // The slider starts at 1..1, as the main window sets it, before the viewer sets the real
    // count.
    w.recordSlider->setRange(1, 1);
    w.chartFrame = new QGroupBox(&root);
    w.chartFrame->setGeometry(800, 0, 200, 140);
    // The chart sits inside the frame, and the frame title is the chart's caption.
    w.chart = new TrendChart(w.chartFrame);
    w.chart->setGeometry(0, 40, 200, 100);
    w.barStyleBox = new QCheckBox(QStringLiteral("B"), w.chartFrame);
    w.barStyleBox->setGeometry(0, 0, 40, 20);
    // The bar box starts ticked, so freshly drawn charts use bars; several tests cast the first
    // series to QBarSeries.
    w.barStyleBox->setChecked(true);
    root.show();
  }

  // Reads the base colour the viewer sets to mark the selected field's box.
  QColor boxColour(FieldIndex i) const { return w.valueBoxes[i]->palette().color(QPalette::Base); }
  // Collects every checked button on both pages, so a test can see that the viewer, not Qt, leaves
  // exactly one set.
  QList<FieldIndex> setOptions() const {
    QList<FieldIndex> set;
    for (FieldIndex i = 0; i < kFieldCount; ++i) {
      if (w.fieldButtons[i]->isChecked()) set.append(i);
    }
    return set;
  }
};

// What a label or tooltip puts on the screen: Qt reads a text as markup when
// its format says so, or, left to guess, when the text looks like markup.
QString shownText(const QString& text, Qt::TextFormat format) {
  // A QTextDocument's plain text is what the widget renders: tags are dropped and entities decoded
  // when the text counts as markup, and kept literally otherwise.
  QTextDocument document;
  const bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
  if (rich) {
    document.setHtml(text);
  } else {
    document.setPlainText(text);
  }
  return document.toPlainText();
}

// The window's starting base colour, which after a selection stays only on the selected box.
constexpr QColor kGrey(0xF0, 0xF0, 0xF0);
// The base colour of every box that is not selected.
constexpr QColor kWhite(0xFF, 0xFF, 0xFF);

}  // namespace

// Each slot gets a freshly built window and viewer from init and loses them in cleanup.
class RecordViewerTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void positionShowsEachTypeAndTheSelectedTypesTimes();
  void typeWithoutRecordsShowsPositionOneOfZero();
  void emptyFirstTimestampLeavesTwoBlanksBeforeTheArrow();
  void lowerMaximumClampsThePosition();
  void dragRefreshesAtEveryPosition_data();
  void dragRefreshesAtEveryPosition();
  void selectionMarksOneBoxAndOneOption();
  void frameCaptionNamesFieldAndUnit_data();
  void frameCaptionNamesFieldAndUnit();
  void clickChartsFieldOrVector_data();
  void clickChartsFieldOrVector();
  void aVectorLeftDrawnKeepsItsCaption();
  void barBoxRedrawsTheSelectedFieldAlone();
  void typeWithoutRecordsChartsNothing();
  void importFileDoneSelectsField5();
  void chartBarClickMovesSliderAndGrid();
  void everyValueBoxNamesWhereItsValueComesFrom();
  void clickOnAStaleChartMovesNothing();
  void arrowKeysStayOnTheShownOptions();
  void sliderAndPositionBoxFromTheKeyboard();
  void recordTextsShowAsPlainTextOnOneLine_data();
  void recordTextsShowAsPlainTextOnOneLine();

 private:
  // The store lives across all tests; init empties it rather than building a new one.
  std::unique_ptr<RecordStore> store_ = std::make_unique<RecordStore>(vornal::telemetry::kRecordCapacity);
  std::unique_ptr<Window> window_;
  std::unique_ptr<RecordViewer> viewer_;
};

// The viewer is built last so it reads an empty store and controls that are already shown.
void RecordViewerTest::init() {
  store_->resetStore();
  window_ = std::make_unique<Window>();
  QVERIFY(QTest::qWaitForWindowExposed(&window_->root));
  viewer_ = std::make_unique<RecordViewer>(window_->w, *store_, '.');
}

// The viewer goes first because it was given the window's controls.
void RecordViewerTest::cleanup() {
  viewer_.reset();
  window_.reset();
}

// Type 1 has 3 records and type 2 has 12. Selecting field 20 makes type 2 set the count, while
// every box shows the chosen position of its own type.
void RecordViewerTest::positionShowsEachTypeAndTheSelectedTypesTimes() {
  appendRecords(*store_, 1, 3);
  appendRecords(*store_, 2, 12);
  const ViewerControls& w = window_->w;
  viewer_->selectField(F(20));
  w.recordSlider->setValue(7);

  // The position and total count are those of the selected field's type, not of all records.
  QCOMPARE(w.positionBox->text(), "#7 / 12");
  QCOMPARE(w.rxTimeLabel->text(), "RX Timestamp: " + latin1(rxAt(2, 7)));
  QCOMPARE(w.obcTimeLabel->text(), QStringLiteral("OBC_Time: obc 2/7"));
  QCOMPARE(w.timeSpanLabel->text(), "time span: " + latin1(rxAt(2, 1)) + " -> " + latin1(rxAt(2, 12)));
  for (FieldIndex i = 11; i <= 57; ++i) QCOMPARE(w.valueBoxes[i]->text(), cellText(7, i));
  // Type 1 has only 3 records: its boxes show the empty record.
  for (FieldIndex i = 0; i <= 10; ++i) QCOMPARE(w.valueBoxes[i]->text(), QStringLiteral("0"));

  // Position 2 exists in type 1 as well, so its boxes now show real values.
  w.recordSlider->setValue(2);
  for (FieldIndex i = 0; i <= 10; ++i) QCOMPARE(w.valueBoxes[i]->text(), cellText(2, i));
  QCOMPARE(w.valueBoxes[57]->text(), cellText(2, 57));
}

// Selecting a type with no records must reset the position to 1 of 0 and blank the time labels.
void RecordViewerTest::typeWithoutRecordsShowsPositionOneOfZero() {
  appendRecords(*store_, 1, 5);
  const ViewerControls& w = window_->w;
  viewer_->selectField(F(5));
  w.recordSlider->setValue(4);
  const QString span = w.timeSpanLabel->text();
  QVERIFY(span.startsWith("time span: "));

  viewer_->selectField(F(60));  // type 5: no records
  QCOMPARE(w.recordSlider->value(), 1);
  QCOMPARE(w.positionBox->text(), QStringLiteral("#1 / 0"));
  QCOMPARE(w.rxTimeLabel->text(), QStringLiteral("RX Timestamp: "));
  QCOMPARE(w.obcTimeLabel->text(), QStringLiteral("OBC_Time: "));
  // The span text stays as the last type with records left it.
  QCOMPARE(w.timeSpanLabel->text(), span);
  for (FieldIndex i = 58; i <= 75; ++i) QCOMPARE(w.valueBoxes[i]->text(), QStringLiteral("0"));
  // Field 5 now shows row 1, because the slider was reset from 4 to 1.
  QCOMPARE(w.valueBoxes[5]->text(), cellText(1, 5));
}

// An empty first reception time still gets its separating spaces, so the label reads "time span:"
// then two spaces, then "->".
void RecordViewerTest::emptyFirstTimestampLeavesTwoBlanksBeforeTheArrow() {
  appendRecords(*store_, 6, 4, /*firstWithoutRx=*/true);  // decoded before any timestamp frame
  viewer_->selectField(F(80));
  QCOMPARE(window_->w.timeSpanLabel->text(), "time span:  -> " + latin1(rxAt(6, 4)));
  QCOMPARE(window_->w.rxTimeLabel->text(), QStringLiteral("RX Timestamp: "));
}

// Type 2 has 30 records and type 1 has 10. Position 25 is valid for field 20, but switching to
// field 3 must lower the slider to 10.
void RecordViewerTest::lowerMaximumClampsThePosition() {
  appendRecords(*store_, 2, 30);
  appendRecords(*store_, 1, 10);
  const ViewerControls& w = window_->w;
  viewer_->selectField(F(20));
  w.recordSlider->setValue(25);
  QCOMPARE(w.positionBox->text(), QStringLiteral("#25 / 30"));

  viewer_->selectField(F(3));
  QCOMPARE(w.recordSlider->value(), 10);
  QCOMPARE(w.positionBox->text(), QStringLiteral("#10 / 10"));
  QCOMPARE(w.valueBoxes[3]->text(), cellText(10, 3));
  QCOMPARE(w.rxTimeLabel->text(), "RX Timestamp: " + latin1(rxAt(1, 10)));
  // Every box follows the clamped position, the other types' boxes as well.
  QCOMPARE(w.valueBoxes[20]->text(), cellText(10, 20));
}

void RecordViewerTest::dragRefreshesAtEveryPosition_data() {
  QTest::addColumn<bool>("tracking");
  QTest::newRow("tracking") << true;
  QTest::newRow("no tracking") << false;
}

// While the slider is held down, every setSliderPosition must refresh the position box, field 0's
// box and the reception time, with or without tracking.
void RecordViewerTest::dragRefreshesAtEveryPosition() {
  QFETCH(bool, tracking);
  appendRecords(*store_, 1, 25);
  const ViewerControls& w = window_->w;
  viewer_->selectField(F(5));
  w.recordSlider->setTracking(tracking);

  w.recordSlider->setSliderDown(true);
  for (int position = 2; position <= 20; ++position) {
    w.recordSlider->setSliderPosition(position);
    QCOMPARE(w.positionBox->text(), QStringLiteral("#%1 / 25").arg(position));
    QCOMPARE(w.valueBoxes[0]->text(), cellText(position, 0));
    QCOMPARE(w.rxTimeLabel->text(), "RX Timestamp: " + latin1(rxAt(1, position)));
  }
  w.recordSlider->setSliderDown(false);
  // Releasing the slider commits the last dragged position as its value, in both rows.
  QCOMPARE(w.recordSlider->value(), 20);
  QCOMPARE(w.positionBox->text(), QStringLiteral("#20 / 25"));
}

// The selected field's box keeps the grey base and every other box turns white; one option stays
// set across both pages.
void RecordViewerTest::selectionMarksOneBoxAndOneOption() {
  Window& window = *window_;
  for (FieldIndex i = 0; i < kFieldCount; ++i) QCOMPARE(window.boxColour(i), kGrey);

  // The second through a click on the other page.
  viewer_->selectField(F(20));
  // Field 300 is on page B while field 20 was set on page A, so exclusivity across pages comes
  // from the viewer.
  QTest::mouseClick(window.w.fieldButtons[300], Qt::LeftButton);
  QCOMPARE(viewer_->selectedField(), F(300));
  QCOMPARE(window.setOptions(), QList<FieldIndex>{300});
  for (FieldIndex i = 0; i < kFieldCount; ++i) {
    QCOMPARE(window.boxColour(i), i == 300 ? kGrey : kWhite);
  }

  // A second click on the set button keeps it set.
  QTest::mouseClick(window.w.fieldButtons[300], Qt::LeftButton);
  // Clicking an already set radio button must not clear it.
  QCOMPARE(window.setOptions(), QList<FieldIndex>{300});

  // Selecting in code moves both the option and the grey mark.
  viewer_->selectField(F(30));
  QCOMPARE(window.setOptions(), QList<FieldIndex>{30});
  QCOMPARE(window.boxColour(30), kGrey);
  QCOMPARE(window.boxColour(20), kWhite);
  QCOMPARE(window.boxColour(300), kWhite);
}

// Each caption is the field's catalogue caption with the unit in brackets when the field has a
// unit.
void RecordViewerTest::frameCaptionNamesFieldAndUnit_data() {
  QTest::addColumn<FieldIndex>("field");
  QTest::addColumn<QString>("caption");
  QTest::newRow("unit") << 1 << "Temperatue A (C)";
  QTest::newRow("other unit") << 60 << "Last RSSI (dBm)";
  QTest::newRow("no unit") << 0 << "Power Flash";
}

void RecordViewerTest::frameCaptionNamesFieldAndUnit() {
  QFETCH(FieldIndex, field);
  QFETCH(QString, caption);
  viewer_->selectField(F(field));
  QCOMPARE(window_->w.chartFrame->title(), caption);
}

// An empty charted list means the chart still shows field 5 ("Curr Flash") from before the click.
void RecordViewerTest::clickChartsFieldOrVector_data() {
  QTest::addColumn<FieldIndex>("field");
  QTest::addColumn<Qt::MouseButton>("button");
  QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
  QTest::addColumn<QStringList>("charted");  // empty: the chart keeps field 5
  QTest::addColumn<QString>("title");         // the frame names what is drawn

  // A default-constructed value means no modifier keys.
  const Qt::KeyboardModifiers none;
  // A plain click charts the field alone. Shift-click or right-click on a vector member charts all
  // three members.
  QTest::newRow("plain click") << 111 << Qt::LeftButton << none << QStringList{"Gyro Y"} << "Gyro Y";
  QTest::newRow("shift click on a member")
      << 111 << Qt::LeftButton << Qt::KeyboardModifiers(Qt::ShiftModifier)
      << QStringList{"Gyro X", "Gyro Y", "Gyro Z"} << "Gyro X, Y, Z";
  QTest::newRow("right click on a member")
      << 266 << Qt::RightButton << none << QStringList{"GPS Pos X", "GPS Pos Y", "GPS Pos Z"} << "GPS Pos X, Y, Z";
  // Fields outside every vector keep the earlier chart and title under shift-click or right-click.
  QTest::newRow("shift click outside the vectors")
      << 116 << Qt::LeftButton << Qt::KeyboardModifiers(Qt::ShiftModifier) << QStringList{} << "Curr Flash";
  QTest::newRow("right click on a look-alike") << 117 << Qt::RightButton << none << QStringList{} << "Curr Flash";
}

// Types 1, 20 and 24 get 4, 9 and 6 records, so each chart's row count shows which type it was
// drawn from.
void RecordViewerTest::clickChartsFieldOrVector() {
  QFETCH(FieldIndex, field);
  QFETCH(Qt::MouseButton, button);
  QFETCH(Qt::KeyboardModifiers, modifiers);
  QFETCH(QStringList, charted);
  QFETCH(QString, title);
  appendRecords(*store_, 1, 4);
  appendRecords(*store_, 20, 9);
  appendRecords(*store_, 24, 6);
  const ViewerControls& w = window_->w;
  viewer_->selectField(F(5));

  QTest::mouseClick(w.fieldButtons[field], button, modifiers);

  // The field is selected however the chart turns out.
  QCOMPARE(viewer_->selectedField(), F(field));
  QCOMPARE(window_->setOptions(), QList<FieldIndex>{field});
  QCOMPARE(window_->boxColour(field), kGrey);
  // The expected count comes from the clicked field's own type, because the position box follows
  // the selection even when the chart does not.
  const int rows = store_->recordCount(*telemetry::beaconTypeOf(F(field)));
  QCOMPARE(w.positionBox->text(), QStringLiteral("#1 / %1").arg(rows));
  if (charted.isEmpty()) {
    QCOMPARE(w.chart->seriesNames(), QStringList{"Curr Flash"});
    // The kept chart is still field 5 with type 1's four rows.
    QCOMPARE(w.chart->rowCount(), 4);
  } else {
    QCOMPARE(w.chart->seriesNames(), charted);
    QCOMPARE(w.chart->rowCount(), rows);
  }
  QCOMPARE(w.chartFrame->title(), title);

  // The next plain click draws one field again: no key state is left over.
  QTest::mouseClick(w.fieldButtons[field + 1], Qt::LeftButton);
  // A click without modifiers after a modified one must draw a single series again.
  QCOMPARE(w.chart->seriesCount(), 1);
}

// A vector stays drawn and captioned when a later right-click or shift-click falls outside every
// vector. Toggling the bar box then redraws only the selected field, which was 91.
void RecordViewerTest::aVectorLeftDrawnKeepsItsCaption() {
  appendRecords(*store_, 20, 5);
  const ViewerControls& w = window_->w;
  viewer_->selectField(F(92), true);
  QCOMPARE(w.chartFrame->title(), QStringLiteral("MagField X, Y, Z"));
  QTest::mouseClick(w.fieldButtons[117], Qt::RightButton);
  QCOMPARE(w.chart->seriesNames(), (QStringList{"MagField X", "MagField Y", "MagField Z"}));
  QCOMPARE(w.chartFrame->title(), QStringLiteral("MagField X, Y, Z"));
  QTest::mouseClick(w.fieldButtons[91], Qt::LeftButton, Qt::ShiftModifier);
  QCOMPARE(w.chartFrame->title(), QStringLiteral("MagField X, Y, Z"));
  QTest::mouseClick(w.barStyleBox, Qt::LeftButton);
  QCOMPARE(w.chart->seriesNames(), QStringList{"Ext Mag Temp"});
  QCOMPARE(w.chartFrame->title(), QStringLiteral("Ext Mag Temp"));
}

// Shift-click on 93 draws the three MagField series as bars. Toggling the bar box redraws field 93
// alone, and ticking it again keeps that single series.
void RecordViewerTest::barBoxRedrawsTheSelectedFieldAlone() {
  appendRecords(*store_, 20, 9);
  const ViewerControls& w = window_->w;
  QTest::mouseClick(w.fieldButtons[93], Qt::LeftButton, Qt::ShiftModifier);
  QCOMPARE(w.chart->seriesCount(), 3);
  QVERIFY(w.chart->barStyle());

  QTest::mouseClick(w.barStyleBox, Qt::LeftButton);  // clears the box
  QCOMPARE(w.chart->seriesNames(), QStringList{"MagField Y"});
  QVERIFY(!w.chart->barStyle());
  QTest::mouseClick(w.barStyleBox, Qt::LeftButton);
  QVERIFY(w.chart->barStyle());
  QCOMPARE(w.chart->seriesCount(), 1);
}

// With no records, a chart redraw gives no rows and no values rather than failing.
void RecordViewerTest::typeWithoutRecordsChartsNothing() {
  const ViewerControls& w = window_->w;
  // Nothing loaded yet: the bar box draws field 0, whose type has no records.
  QTest::mouseClick(w.barStyleBox, Qt::LeftButton);
  QCOMPARE(w.chart->rowCount(), 0);
  QCOMPARE(w.chart->seriesValues(0), QList<qreal>{});

  appendRecords(*store_, 1, 3);
  viewer_->selectField(F(5));
  QCOMPARE(w.chart->rowCount(), 3);
  // Field 300's type has no records, so selecting it empties the chart; the bar box redraw keeps
  // it empty.
  QTest::mouseClick(w.fieldButtons[300], Qt::LeftButton);
  QCOMPARE(w.chart->rowCount(), 0);
  QTest::mouseClick(w.barStyleBox, Qt::LeftButton);
  QCOMPARE(w.chart->rowCount(), 0);
}

// After an import the viewer selects field 5 at the last record of its type (3 of 3) and charts
// it. It also drops the one override cursor pushed beforehand.
void RecordViewerTest::importFileDoneSelectsField5() {
  appendRecords(*store_, 2, 12);
  appendRecords(*store_, 1, 3);
  const ViewerControls& w = window_->w;
  viewer_->selectField(F(20));
  w.recordSlider->setValue(7);
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);

  viewer_->importFileDone();

  QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
  QCOMPARE(viewer_->selectedField(), F(5));
  QCOMPARE(window_->setOptions(), QList<FieldIndex>{5});
  QCOMPARE(w.chartFrame->title(), QStringLiteral("Curr Flash"));
  QCOMPARE(w.positionBox->text(), QStringLiteral("#3 / 3"));
  QCOMPARE(w.valueBoxes[5]->text(), cellText(3, 5));
  QCOMPARE(w.chart->seriesNames(), QStringList{"Curr Flash"});
  QCOMPARE(w.chart->rowCount(), 3);
}

// Type 2 gets a 13th record with 20.5 in field 20, so the decimal separator shows in both a box
// and a tooltip.
void RecordViewerTest::chartBarClickMovesSliderAndGrid() {
  appendRecords(*store_, 1, 3);
  appendRecords(*store_, 2, 12);
  const auto last = store_->appendRecord(vornal::telemetry::BeaconType(2));  // record 13
  QVERIFY(last.has_value());
  last->setRxTimestamp("2019-01-11 02:00:13");
  last->value(vornal::telemetry::FieldIndex(20)) = 20.5;
  // A decimal comma reaches the chart's tooltips as well as the boxes.
  viewer_ = std::make_unique<RecordViewer>(window_->w, *store_, ',');
  const ViewerControls& w = window_->w;
  viewer_->selectField(F(20));
  QCOMPARE(w.positionBox->text(), QStringLiteral("#1 / 13"));

  const auto* bars = qobject_cast<QBarSeries*>(w.chart->chart()->series().first());
  QVERIFY(bars != nullptr);
  // Bar index 12 is zero-based and means record 13, so the slider moves to 13.
  emit bars->barSets().first()->clicked(12);

  QCOMPARE(w.recordSlider->value(), 13);
  QCOMPARE(w.positionBox->text(), QStringLiteral("#13 / 13"));
  QCOMPARE(w.valueBoxes[20]->text(), QStringLiteral("20,5"));
  QCOMPARE(w.rxTimeLabel->text(), QStringLiteral("RX Timestamp: 2019-01-11 02:00:13"));
  // Type 1 has only 3 records, so at position 13 its box shows the empty record's 0.
  QCOMPARE(w.valueBoxes[5]->text(), QStringLiteral("0"));  // type 1 has 3 records

  // The tooltip gives record number, reception time and value, separated by two spaces, with the
  // viewer's comma.
  emit bars->barSets().first()->hovered(true, 12);
  QTRY_COMPARE(QToolTip::text(), QStringLiteral("#13  2019-01-11 02:00:13  20,5"));
  QToolTip::hideText();

  // Index 1 is record 2, which exists in both types, so both boxes show row 2.
  emit bars->barSets().first()->clicked(1);
  QCOMPARE(w.positionBox->text(), QStringLiteral("#2 / 13"));
  QCOMPARE(w.valueBoxes[20]->text(), cellText(2, 20));
  QCOMPARE(w.valueBoxes[5]->text(), cellText(2, 5));
}

// Every value box and option button carries the field's source text as its tooltip.
void RecordViewerTest::everyValueBoxNamesWhereItsValueComesFrom() {
  const ViewerControls& w = window_->w;
  for (FieldIndex i = 0; i < kFieldCount; ++i) {
    const QString source = view::fieldSourceText(F(i));
    QVERIFY(!source.isEmpty());
    QCOMPARE(w.valueBoxes[i]->toolTip(), source);
    QCOMPARE(w.fieldButtons[i]->toolTip(), source);
  }
  QCOMPARE(w.valueBoxes[1]->toolTip(),
           QStringLiteral("OBC Beacon (type 1), bytes 18\u201319, readS16BE, divided by 10"));

  // A value starts the tooltip, so one cut off in its box can still be read.
  const auto record = store_->appendRecord(BeaconType(1));
  QVERIFY(record.has_value());
  // A value too long for a narrow box; the tooltip must lead with it.
  record->value(F(1)) = 1776433927;
  viewer_->selectField(F(1));
  QCOMPARE(w.valueBoxes[1]->toolTip(),
           QStringLiteral("1776433927\nOBC Beacon (type 1), bytes 18\u201319, readS16BE, divided by 10"));
  // Text typed into a box is shown in the tooltip literally; tags in it are not rendered.
  w.valueBoxes[1]->setText(QStringLiteral("<b>typed</b>"));
  QCOMPARE(shownText(w.valueBoxes[1]->toolTip(), Qt::AutoText),
           QStringLiteral("<b>typed</b>\nOBC Beacon (type 1), bytes 18\u201319, readS16BE, divided by 10"));
}

// A bar click from a chart that no longer matches the selection must be ignored. Once the field is
// charted itself, its clicks move the slider again.
void RecordViewerTest::clickOnAStaleChartMovesNothing() {
  appendRecords(*store_, 1, 3);
  appendRecords(*store_, 20, 12);
  const ViewerControls& w = window_->w;
  viewer_->selectField(F(92), true);  // type 20, charted with its vector
  QVERIFY(viewer_->chartsVector());
  const auto* stale = qobject_cast<QBarSeries*>(w.chart->chart()->series().first());
  QVERIFY(stale != nullptr);

  // Field 5 is in no vector, so a vector request leaves the three-series chart from field 92 in
  // place.
  viewer_->selectField(F(5), true);  // type 1, outside every vector: the chart stays
  QCOMPARE(w.chart->seriesNames().size(), 3);
  // Index 1 would be record 2, but the slider stays at 1 because the click came from the stale
  // chart.
  emit stale->barSets().first()->clicked(1);
  QCOMPARE(w.recordSlider->value(), 1);
  QCOMPARE(w.positionBox->text(), QStringLiteral("#1 / 3"));

  viewer_->selectField(F(5));  // now charted: its clicks count again
  const auto* bars = qobject_cast<QBarSeries*>(w.chart->chart()->series().first());
  emit bars->barSets().first()->clicked(2);
  // Index 2 is record 3 of type 1's three.
  QCOMPARE(w.positionBox->text(), QStringLiteral("#3 / 3"));
}

// Arrow keys move between visible buttons only. Field 56 is on page A's bottom row and field 58 is
// on the hidden page B, so Down keeps 56. Up goes to 48, eight fields back, and Right goes to 49.
void RecordViewerTest::arrowKeysStayOnTheShownOptions() {
  const ViewerControls& w = window_->w;
  // Page B stands for a tab behind the shown one.
  window_->pageB.hide();
  window_->root.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window_->root));
  // The window must be active for the buttons to take key focus.
  viewer_->selectField(F(56));  // bottom row of page A; field 58 lies below it, on page B
  w.fieldButtons[56]->setFocus();
  QTRY_VERIFY(w.fieldButtons[56]->hasFocus());

  QTest::keyClick(w.fieldButtons[56], Qt::Key_Down);
  QCOMPARE(viewer_->selectedField(), F(56));
  QCOMPARE(window_->setOptions(), QList<FieldIndex>{56});

  QTest::keyClick(w.fieldButtons[56], Qt::Key_Up);
  QCOMPARE(viewer_->selectedField(), F(48));
  QCOMPARE(window_->setOptions(), QList<FieldIndex>{48});
  QVERIFY(w.fieldButtons[48]->hasFocus());

  QTest::keyClick(w.fieldButtons[48], Qt::Key_Right);
  QCOMPARE(viewer_->selectedField(), F(49));
}

// The slider needs both tab and click focus. Right, End and Home step it to 2, 12 and 1. A number
// typed into the position box moves it, while 500, 0 and non-numbers are rejected and the box text
// is restored.
void RecordViewerTest::sliderAndPositionBoxFromTheKeyboard() {
  appendRecords(*store_, 2, 12);
  const ViewerControls& w = window_->w;
  viewer_->selectField(F(20));
  QVERIFY((w.recordSlider->focusPolicy() & Qt::StrongFocus) == Qt::StrongFocus);

  window_->root.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window_->root));
  w.recordSlider->setFocus(Qt::TabFocusReason);
  QVERIFY(w.recordSlider->hasFocus());
  QTest::keyClick(w.recordSlider, Qt::Key_Right);
  QCOMPARE(w.positionBox->text(), QStringLiteral("#2 / 12"));
  QTest::keyClick(w.recordSlider, Qt::Key_End);
  QCOMPARE(w.positionBox->text(), QStringLiteral("#12 / 12"));
  QTest::keyClick(w.recordSlider, Qt::Key_Home);
  QCOMPARE(w.positionBox->text(), QStringLiteral("#1 / 12"));
  QCOMPARE(w.valueBoxes[20]->text(), cellText(1, 20));

  const auto enter = [&](const QString& typed) {
    w.positionBox->setFocus();
    w.positionBox->selectAll();
    QTest::keyClicks(w.positionBox, typed);
    QTest::keyClick(w.positionBox, Qt::Key_Return);
  };
  enter(QStringLiteral("7"));
  QCOMPARE(w.recordSlider->value(), 7);
  QCOMPARE(w.positionBox->text(), QStringLiteral("#7 / 12"));
  QCOMPARE(w.valueBoxes[20]->text(), cellText(7, 20));
  // 500 is above the 12 records, 0 is below the first, and "abc" is not a number; each leaves
  // position 7.
  for (const QString& wrong : {QStringLiteral("500"), QStringLiteral("0"), QStringLiteral("abc")}) {
    enter(wrong);
    QCOMPARE(w.recordSlider->value(), 7);
    QCOMPARE(w.positionBox->text(), QStringLiteral("#7 / 12"));
  }
}

// Reception times with markup, an entity, an image tag, or a carriage return and line feed. The
// shown column is what must appear literally, with CR and LF replaced by visible marks.
void RecordViewerTest::recordTextsShowAsPlainTextOnOneLine_data() {
  QTest::addColumn<QByteArray>("rx");
  QTest::addColumn<QString>("shown");  // as the label and the tooltip show it
  QTest::newRow("tags") << QByteArray("<b>12</b>:34:56") << QStringLiteral("<b>12</b>:34:56");
  QTest::newRow("entity") << QByteArray("a&lt;b") << QStringLiteral("a&lt;b");
  QTest::newRow("image") << QByteArray("<img src=\"/etc/x.png\">")
                         << QStringLiteral("<img src=\"/etc/x.png\">");
  QTest::newRow("lone CR and LF") << QByteArray("12:34\r56\n78")
                                  << QStringLiteral("12:34\\r56\\n78");
}

// Two type 2 records get the given reception time. The viewer is rebuilt over them, then the
// labels and a bar tooltip are rendered as Qt would and compared.
void RecordViewerTest::recordTextsShowAsPlainTextOnOneLine() {
  QFETCH(QByteArray, rx);
  QFETCH(QString, shown);
  for (int row = 1; row <= 2; ++row) {
    const auto record = store_->appendRecord(BeaconType(2));
    QVERIFY(record.has_value());
    record->setRxTimestamp(rx.toStdString());
    record->value(F(20)) = cell(row, 20);
  }
  viewer_ = std::make_unique<RecordViewer>(window_->w, *store_, '.');
  const ViewerControls& w = window_->w;
  viewer_->selectField(F(20));

  for (QLabel* label : {w.rxTimeLabel, w.timeSpanLabel}) {
    // Raw CR or LF must never reach a label, so each label stays on one line.
    QVERIFY(!label->text().contains(QLatin1Char('\n')) && !label->text().contains(QLatin1Char('\r')));
  }
  QCOMPARE(shownText(w.rxTimeLabel->text(), w.rxTimeLabel->textFormat()), "RX Timestamp: " + shown);
  // The marks of CR and LF, which the text's own characters could not give,
  // stand out in their colour.
  const bool marked = rx.contains('\r');
  // The mark colour appears only when the time had a CR; the image and tag cases must show no such
  // colour.
  QCOMPARE(w.rxTimeLabel->text().contains(vornal::view::kLineBreakMarkColour.name()), marked);
  QCOMPARE(shownText(w.timeSpanLabel->text(), w.timeSpanLabel->textFormat()),
           "time span: " + shown + " -> " + shown);

  const auto* bars = qobject_cast<QBarSeries*>(w.chart->chart()->series().first());
  QVERIFY(bars != nullptr);
  // Bar index 1 is record 2, so the tooltip starts with "#2".
  emit bars->barSets().first()->hovered(true, 1);
  QTRY_VERIFY(QToolTip::isVisible());
  QCOMPARE(shownText(QToolTip::text(), Qt::AutoText), "#2  " + shown + "  " + cellText(2, 20));
  QToolTip::hideText();
}

QTEST_MAIN(RecordViewerTest)
#include "record_viewer_test.moc"

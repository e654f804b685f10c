/*
 * Checks the view layer's pure helpers with Qt Test, mostly table-driven: each _data slot fills
 * rows that its twin slot reads with QFETCH and compares. Covered are the position and time texts,
 * frame and vector captions, the mapping from a field to its vector triple, the axis label step,
 * the time-of-day row label and value-axis zoom. The vector tests cross-check kVectorStarts
 * against the telemetry field catalogue, so a catalogue change that breaks the X/Y/Z naming or
 * splits a vector over beacon types fails here as well as in triadOf.
 */
#include "view/view_logic.h"

#include <QTest>

#include "telemetry/beacon_definitions.h"

#include <limits>
#include <optional>
#include <set>
#include <string>

// Fields are named by their numbers here; F() makes the index the API takes.
using FieldIndex = int;
constexpr vornal::telemetry::FieldIndex F(int field) { return vornal::telemetry::FieldIndex(field); }
using namespace vornal::view;

namespace {

// Converts a std::string result to QString so QCOMPARE compares it with the QString columns and
// prints both sides when they differ.
QString q(const std::string& text) { return QString::fromStdString(text); }

// Looks up a field's catalogue caption by plain number; the text is copied by data and size
// because a string_view need not end in a null character.
QString caption(FieldIndex field) {
  const std::string_view text = vornal::telemetry::fieldCaption(F(field));
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// The vectors as the field catalogue shows them, first member only.
constexpr int kVectorStarts[] = {92,  95,  110, 113, 130, 140, 143, 164, 264,
                                 267, 274, 277, 292, 295, 298, 326, 329};

}  // namespace

// Qt Test runs each private slot as one test; a slot ending in _data runs first to build a table,
// and the slot of the same name then runs once per row of it.
class ViewLogicTest : public QObject {
  Q_OBJECT

 private slots:
  void positionAndTimeTexts_data();
  void positionAndTimeTexts();
  void frameCaptionAddsUnitOnlyWhenSet_data();
  void frameCaptionAddsUnitOnlyWhenSet();
  void vectorCaptionNamesTheThreeFields();
  void everyVectorMemberGivesItsOrderedTriple();
  void fieldsOutsideTheVectorsGiveNone();
  void axisLabelStep_data();
  void axisLabelStep();
  void rowLabelIsTheTimeOfDay_data();
  void rowLabelIsTheTimeOfDay();
  void valueZoom_data();
  void valueZoom();
};

void ViewLogicTest::positionAndTimeTexts_data() {
  QTest::addColumn<QString>("actual");
  QTest::addColumn<QString>("expected");
  // Index and total are printed as given: the rows below expect 1 of 0 and 1000 of 1000 to format
  // with no range check.
  QTest::newRow("position") << q(positionText(7, 12)) << "#7 / 12";
  QTest::newRow("position of an empty type") << q(positionText(1, 0)) << "#1 / 0";
  QTest::newRow("position at the capacity") << q(positionText(1000, 1000)) << "#1000 / 1000";
  QTest::newRow("reception time") << q(rxTimestampText("2019-01-11 06:07:08"))
                                  << "RX Timestamp: 2019-01-11 06:07:08";
  // An empty time keeps the label and its trailing blank, with nothing after it.
  QTest::newRow("no reception time") << q(rxTimestampText("")) << "RX Timestamp: ";
  QTest::newRow("on-board time") << q(obcTimeText("2019-01-11 06:00:00"))
                                 << "OBC_Time: 2019-01-11 06:00:00";
  QTest::newRow("no on-board time") << q(obcTimeText("")) << "OBC_Time: ";
  QTest::newRow("time span") << q(timeSpanText("2019-01-11 06:07:08", "2019-01-11 06:17:00"))
                             << "time span: 2019-01-11 06:07:08 -> 2019-01-11 06:17:00";
  // Joined untrimmed: two blanks stand between the colon and the arrow.
  QTest::newRow("span from an empty timestamp") << q(timeSpanText("", "2019-01-11 06:17:00"))
                                                << "time span:  -> 2019-01-11 06:17:00";
  QTest::newRow("blanks kept") << q(timeSpanText(" a ", "b ")) << "time span:  a  -> b ";
}

void ViewLogicTest::positionAndTimeTexts() {
  QFETCH(QString, actual);
  QFETCH(QString, expected);
  QCOMPARE(actual, expected);
}

void ViewLogicTest::frameCaptionAddsUnitOnlyWhenSet_data() {
  QTest::addColumn<QString>("caption");
  QTest::addColumn<QString>("unit");
  QTest::addColumn<QString>("expected");
  QTest::newRow("with unit") << "Temperatue A" << "C" << "Temperatue A (C)";
  QTest::newRow("longer unit") << "Last RSSI" << "dBm" << "Last RSSI (dBm)";
  QTest::newRow("without unit") << "Power Flash" << "" << "Power Flash";
}

void ViewLogicTest::frameCaptionAddsUnitOnlyWhenSet() {
  QFETCH(QString, caption);
  QFETCH(QString, unit);
  QFETCH(QString, expected);
  QCOMPARE(q(frameCaption(caption.toStdString(), unit.toStdString())), expected);
}

void ViewLogicTest::vectorCaptionNamesTheThreeFields() {
  struct Case {
    std::array<std::string, 3> captions;
    const char* expected;
  };
  const Case cases[] = {
      {{"MagField X", "MagField Y", "MagField Z"}, "MagField X, Y, Z"},
      {{"GPS Pos X", "GPS Pos Y", "GPS Pos Z"}, "GPS Pos X, Y, Z"},
      {{"Gyro X", "Rate Y", "Gyro Z"}, "Gyro X, Rate Y, Gyro Z"},
      {{"X", "Y", "Z"}, "X, Y, Z"},
  };
  // Expected texts: when all three captions share everything but the last character, the first
  // stays whole and the others shrink to that character; otherwise, as for Gyro X and Rate Y, the
  // full captions are joined with a comma and a blank.
  for (const Case& c : cases) QCOMPARE(q(vectorCaption(c.captions)), QString::fromLatin1(c.expected));
}

void ViewLogicTest::everyVectorMemberGivesItsOrderedTriple() {
  for (int first : kVectorStarts) {
    const Triad expected{F(first), F(first + 1), F(first + 2)};
    // The catalogue agrees: one beacon type, captions that differ only in the
    // component's last character, X Y Z or 0 1 2.
    const QString x = caption(first);
    const QString z = caption(first + 2);
    QVERIFY2(x.endsWith('X') || x.endsWith('0'), qPrintable(x));
    // Without their last character the first and last captions must be equal, so only the
    // component letter or digit differs.
    QCOMPARE(x.chopped(1), z.chopped(1));
    // X plus 2 is Z and 0 plus 2 is 2, so this pins the two ends of a run of three.
    QCOMPARE(z.back().unicode(), x.back().unicode() + 2);
    // Only the first and last members are compared; with consecutive numbers this keeps the whole
    // vector in one beacon type.
    QCOMPARE(vornal::telemetry::beaconTypeOf(F(first + 2)), vornal::telemetry::beaconTypeOf(F(first)));
    // Asking with the first, middle or last member must give the same whole triple, first member
    // first.
    for (const auto member : expected) {
      const std::optional<Triad> triad = triadOf(member);
      // The field number is the failure message, so a failing check names the member.
      QVERIFY2(triad.has_value(), qPrintable(QString::number(member.value)));
      QVERIFY2(*triad == expected, qPrintable(QString::number(member.value)));
    }
  }
}

void ViewLogicTest::fieldsOutsideTheVectorsGiveNone() {
  std::set<FieldIndex> members;
  // Each start adds its three numbers in one call; 17 starts times 3 gives the 51 checked next,
  // which also catches two starts whose runs overlap.
  for (int first : kVectorStarts) members.insert({first, first + 1, first + 2});
  QCOMPARE(members.size(), std::size_t{51});
  // Every other field, the look-alike vectors (117..119, 223..225, 258..260)
  // among them, and indices outside the catalogue.
  for (FieldIndex field = -2; field <= 365; ++field) {
    if (members.count(field) != 0) continue;
    QVERIFY2(!triadOf(F(field)).has_value(), qPrintable(QString::number(field)));
  }
}

void ViewLogicTest::axisLabelStep_data() {
  QTest::addColumn<int>("rows");
  QTest::addColumn<int>("series");
  QTest::addColumn<int>("step");  // 0: automatic spacing
  // Expected steps are rows/50 for one series and rows/40 for three, rounded half to even: 101/50
  // = 2.02 gives 2, 175/50 = 3.5 gives 4, 41/40 = 1.025 gives 1; up to 100 or 40 rows no step is
  // set.
  QTest::newRow("1 series, 0 rows") << 0 << 1 << 0;
  QTest::newRow("1 series, 100 rows") << 100 << 1 << 0;
  QTest::newRow("1 series, 101 rows") << 101 << 1 << 2;
  QTest::newRow("1 series, 125 rows: 2.5 to even") << 125 << 1 << 2;
  QTest::newRow("1 series, 175 rows: 3.5 to even") << 175 << 1 << 4;
  QTest::newRow("1 series, 149 rows") << 149 << 1 << 3;
  QTest::newRow("1 series, 1000 rows") << 1000 << 1 << 20;
  QTest::newRow("3 series, 40 rows") << 40 << 3 << 0;
  QTest::newRow("3 series, 41 rows") << 41 << 3 << 1;
  QTest::newRow("3 series, 60 rows: 1.5 to even") << 60 << 3 << 2;
  QTest::newRow("3 series, 100 rows: 2.5 to even") << 100 << 3 << 2;
  QTest::newRow("3 series, 140 rows: 3.5 to even") << 140 << 3 << 4;
  QTest::newRow("3 series, 1000 rows") << 1000 << 3 << 25;
}

void ViewLogicTest::axisLabelStep() {
  QFETCH(int, rows);
  QFETCH(int, series);
  QFETCH(int, step);
  // An empty optional reads as 0 here, so it matches the 0 rows.
  QCOMPARE(vornal::view::axisLabelStep(rows, series).value_or(0), step);
}

void ViewLogicTest::rowLabelIsTheTimeOfDay_data() {
  QTest::addColumn<QString>("timestamp");
  QTest::addColumn<QString>("label");
  // The label is the text from character 11 on, at most 8 characters: anything after the seconds
  // is dropped, a shorter text gives what is left, and 11 or fewer characters give an empty label.
  QTest::newRow("full") << "2019-01-11 06:07:08" << "06:07:08";
  QTest::newRow("longer than 19") << "2019-01-11 06:07:08.5" << "06:07:08";
  QTest::newRow("cut short") << "2019-01-11 06:0" << "06:0";
  QTest::newRow("exactly 11") << "2019-01-11 " << "";
  QTest::newRow("12 characters") << "2019-01-11 0" << "0";
  QTest::newRow("empty") << "" << "";
}

void ViewLogicTest::rowLabelIsTheTimeOfDay() {
  QFETCH(QString, timestamp);
  QFETCH(QString, label);
  QCOMPARE(q(rowLabel(timestamp.toStdString())), label);
}

void ViewLogicTest::valueZoom_data() {
  QTest::addColumn<double>("low");
  QTest::addColumn<double>("high");
  QTest::addColumn<double>("anchor");
  QTest::addColumn<double>("factor");
  QTest::addColumn<bool>("usable");
  QTest::addColumn<double>("zoomedLow");
  QTest::addColumn<double>("zoomedHigh");
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // The full range is always 0..10.
  QTest::newRow("in, about the middle") << 0.0 << 10.0 << 5.0 << 2.0 << true << 2.5 << 7.5;
  QTest::newRow("in, about the top") << 0.0 << 10.0 << 10.0 << 4.0 << true << 7.5 << 10.0;
  QTest::newRow("out, about the bottom") << 0.0 << 10.0 << 0.0 << 0.5 << true << 0.0 << 20.0;
  // Range 2..4 about anchor 5 by 0.5: 5 - 3/0.5 = -1 and 5 + (4 - 5)/0.5 = 3, so the anchor need
  // not lie inside the range.
  QTest::newRow("out, anchor off the axis") << 2.0 << 4.0 << 5.0 << 0.5 << true << -1.0 << 3.0;
  QTest::newRow("out to the limit") << 0.0 << 5000.0 << 0.0 << 0.5 << true << 0.0 << 10000.0;
  // Width 5000/0.4 = 12500 is refused while 5000/0.5 = 10000 passes, so these rows put the widest
  // accepted result at 10000.
  QTest::newRow("out past the limit") << 0.0 << 5000.0 << 0.0 << 0.4 << false << 0.0 << 0.0;
  // Ends that the axis can no longer tell apart.
  QTest::newRow("in, too narrow") << 1e6 << 1e6 + 1e-4 << 1e6 << 10.0 << false << 0.0 << 0.0;
  QTest::newRow("in, narrow about zero") << 0.0 << 1e-300 << 0.0 << 1e10 << false << 0.0 << 0.0;
  // Doubling the width of -1e308..1e308 goes past the largest double; the row expects refusal.
  QTest::newRow("out to overflow") << -1e308 << 1e308 << 0.0 << 0.5 << false << 0.0 << 0.0;
  // A factor must be positive and finite and the anchor a number; each of these rows expects
  // refusal.
  QTest::newRow("no factor") << 0.0 << 10.0 << 5.0 << 0.0 << false << 0.0 << 0.0;
  QTest::newRow("negative factor") << 0.0 << 10.0 << 5.0 << -2.0 << false << 0.0 << 0.0;
  QTest::newRow("NaN factor") << 0.0 << 10.0 << 5.0 << kNan << false << 0.0 << 0.0;
  QTest::newRow("infinite factor") << 0.0 << 10.0 << 5.0 << kInf << false << 0.0 << 0.0;
  QTest::newRow("NaN anchor") << 0.0 << 10.0 << kNan << 2.0 << false << 0.0 << 0.0;
}

void ViewLogicTest::valueZoom() {
  QFETCH(double, low);
  QFETCH(double, high);
  QFETCH(double, anchor);
  QFETCH(double, factor);
  QFETCH(bool, usable);
  QFETCH(double, zoomedLow);
  QFETCH(double, zoomedHigh);
  const std::optional<ValueRange> zoomed = zoomValueRange({low, high}, anchor, factor, {0, 10});
  QCOMPARE(zoomed.has_value(), usable);
  // Only a usable result has ends to compare; reading an empty optional would be undefined.
  if (!zoomed) return;
  QCOMPARE(zoomed->low, zoomedLow);
  QCOMPARE(zoomed->high, zoomedHigh);
}

// Builds a main that runs the tests without a QApplication; the moc include supplies the Q_OBJECT
// code for a class defined in a .cpp file.
QTEST_APPLESS_MAIN(ViewLogicTest)
#include "view_logic_test.moc"

/*
 * Checks where each telemetry field's value box is placed. fieldCell maps a FieldIndex to a tab,
 * row and column of a three-column grid, and cellOrigin turns a cell into a position in twips.
 * kFieldTabs gives the consecutive block of fields that each tab holds.
 */
#include <QTest>

#include <set>
#include <tuple>

#include "app/field_grid.h"

using vornal::app::cellOrigin;
using vornal::app::fieldCell;
using vornal::app::GridCell;
using vornal::app::kFieldTabs;

class FieldGridTest : public QObject {
  Q_OBJECT

 private slots:
  void cellOfField_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("tab");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");

    QTest::newRow("first field") << 0 << 0 << 0 << 0;
    QTest::newRow("types 1 and 2 run on without a gap") << 11 << 0 << 3 << 2;
    QTest::newRow("last of the first tab") << 57 << 0 << 19 << 0;
    QTest::newRow("AX100 ends its block") << 75 << 1 << 5 << 2;
    QTest::newRow("CAM after one empty row") << 76 << 1 << 7 << 0;
    QTest::newRow("last CAM field") << 90 << 1 << 11 << 2;
    QTest::newRow("ADCS #1 runs across types") << 140 << 2 << 16 << 1;
    QTest::newRow("ADCS #2, end of type 21") << 182 << 3 << 10 << 1;
    QTest::newRow("ADCS #2, type 22 on a new block") << 183 << 3 << 12 << 0;
    QTest::newRow("ADCS #3 starts mid type") << 207 << 4 << 0 << 0;
    QTest::newRow("ADCS #4, end of type 24") << 291 << 5 << 9 << 0;
    QTest::newRow("ADCS #4, type 25") << 292 << 5 << 11 << 0;
    QTest::newRow("ADCS #5 starts mid type") << 319 << 6 << 0 << 0;
    QTest::newRow("last field") << 363 << 6 << 14 << 2;
    // Out-of-range indices give tab -1; their row and column are not checked.
    QTest::newRow("below the range") << -1 << -1 << 0 << 0;
    QTest::newRow("above the range") << 364 << -1 << 0 << 0;
  }

  void cellOfField() {
    QFETCH(int, field);
    QFETCH(int, tab);
    QFETCH(int, row);
    QFETCH(int, column);
    const GridCell cell = fieldCell(vornal::telemetry::FieldIndex(field));
    QCOMPARE(cell.tab, tab);
    if (tab >= 0) {
      QCOMPARE(cell.row, row);
      QCOMPARE(cell.column, column);
    }
  }

  void tabsCoverEveryFieldOnce() {
    int next = 0;
    for (const auto& tab : kFieldTabs) {
      // Each tab must start at the field right after the previous tab's last one, leaving no gaps
      // or overlaps.
      QCOMPARE(tab.first.value, next);
      next = tab.last.value + 1;
    }
    // The rows show the count: 363 is the last field and 364 is already out of range, so 364
    // fields.
    QCOMPARE(next, vornal::telemetry::kFieldCount);
  }

  // Cells follow FieldIndex order, never share a place, and every value box
  // ends inside the tab control (5415 twips high).
  void cellsAreOrderedAndFit() {
    std::set<std::tuple<int, int, int>> used;
    GridCell previous;
    for (int field = 0; field < vornal::telemetry::kFieldCount; ++field) {
      const GridCell cell = fieldCell(vornal::telemetry::FieldIndex(field));
      QVERIFY2(used.insert({cell.tab, cell.row, cell.column}).second, qPrintable(QString::number(field)));
      if (cell.tab == previous.tab) {
        // row * 3 + column is the cell's place when a tab is read row by row; e.g. (3, 2) is place
        // 11, matching field 11 on tab 0.
        QVERIFY(cell.row * 3 + cell.column > previous.row * 3 + previous.column);
      }
      // 5415 is the tab control's height in twips; no box may extend past it.
      QVERIFY(cellOrigin(cell).top + vornal::app::kValueBoxHeight <= 5415);
      previous = cell;
    }
  }

  void cellOrigins() {
    // Columns are 3960 twips apart (120, 4080, 8040) and rows 240 apart from a top of 480; the tab
    // does not change either.
    QCOMPARE(cellOrigin({0, 0, 0}).left, 120);
    QCOMPARE(cellOrigin({0, 0, 0}).top, 480);
    QCOMPARE(cellOrigin({3, 12, 1}).left, 4080);
    QCOMPARE(cellOrigin({3, 12, 1}).top, 480 + 12 * 240);
    QCOMPARE(cellOrigin({6, 14, 2}).left, 8040);
  }
};

QTEST_MAIN(FieldGridTest)
#include "field_grid_test.moc"

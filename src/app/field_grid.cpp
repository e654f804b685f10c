/*
 * Places each telemetry field in a tab, row and column of the value grid, turns a cell into twips,
 * and builds the out-of-limits texts.
 */
#include "app/field_grid.h"

namespace vornal::app {
namespace {

// Rounds up: 7 fields in 3 columns take 3 rows.
int rowsFor(int fieldCount) { return (fieldCount + kGridColumns - 1) / kGridColumns; }

}  // namespace

GridCell fieldCell(telemetry::FieldIndex field) {
  for (int tab = 0; tab < static_cast<int>(kFieldTabs.size()); ++tab) {
    const FieldTab& t = kFieldTabs[static_cast<std::size_t>(tab)];
    if (field < t.first || field > t.last) {
      continue;
    }
    int slot = field - t.first;
    if (t.secondTypeOnNewRow) {
      // The second type is the one that holds the tab's last field.
      const auto lastType = telemetry::beaconTypeOf(t.last);
      const telemetry::FieldIndex secondStart =
          lastType ? telemetry::fieldRange(*lastType).first : t.first;
      if (secondStart > t.first && field >= secondStart) {
        const int firstBlockRows = rowsFor(secondStart - t.first);
        // Example: a first type of 7 fields fills 3 rows, so the second type's first field gets
        // slot (3+1)*3 = 12. That is row 4, column 0, with row 3 left empty.
        slot = (firstBlockRows + 1) * kGridColumns + (field - secondStart);
      }
    }
    return {tab, slot / kGridColumns, slot % kGridColumns};
  }
  // A field found on no tab gets the default cell with tab -1.
  return {};
}

CellOrigin cellOrigin(const GridCell& cell) {
  return {kColumnLeft[static_cast<std::size_t>(cell.column)], kFirstRowTop + cell.row * kRowHeight};
}

std::string tabCaption(const FieldTab& tab, int outOfLimits) {
  std::string caption(tab.caption);
  if (outOfLimits > 0) caption += " (" + std::to_string(outOfLimits) + ")";
  return caption;
}

std::string outOfLimitsLine(int outOfLimits) {
  const std::string count = outOfLimits == 0 ? "no" : std::to_string(outOfLimits);
  // 0 gives "no field out of limits in this record", 1 gives "1 field ..." and 2 gives "2 fields
  // ...".
  return count + (outOfLimits == 1 || outOfLimits == 0 ? " field" : " fields") + " out of limits in this record";
}

}  // namespace vornal::app

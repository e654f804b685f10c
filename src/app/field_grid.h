#pragma once

#include <array>
#include <string>
#include <string_view>

#include "telemetry/beacon_definitions.h"

// Where each telemetry field stands in the tabbed value grid of the main window.
// Measures are in twips, relative to the tab control's top left corner.
namespace vornal::app {

// One tab of fields: a contiguous FieldIndex range in three columns.
struct FieldTab {
  std::string_view caption;
  telemetry::FieldIndex first;
  telemetry::FieldIndex last;  // inclusive
  // The fields of the second beacon type on this tab start on a new row, after
  // one empty row, so the two types read as two blocks.
  bool secondTypeOnNewRow;
};

inline constexpr std::array<FieldTab, 7> kFieldTabs = {{
    {"OBDC / EPS", telemetry::FieldIndex{0}, telemetry::FieldIndex{57}, false},
    {"AX100 / CAM", telemetry::FieldIndex{58}, telemetry::FieldIndex{90}, true},
    {"ADCS #1", telemetry::FieldIndex{91}, telemetry::FieldIndex{150}, false},
    {"ADCS #2", telemetry::FieldIndex{151}, telemetry::FieldIndex{206}, true},
    {"ADCS #3", telemetry::FieldIndex{207}, telemetry::FieldIndex{263}, false},
    {"ADCS #4", telemetry::FieldIndex{264}, telemetry::FieldIndex{318}, true},
    {"ADCS #5", telemetry::FieldIndex{319}, telemetry::FieldIndex{363}, false},
}};

inline constexpr std::string_view kDebugTabCaption = "debug";

inline constexpr int kGridColumns = 3;
inline constexpr std::array<int, kGridColumns> kColumnLeft = {120, 4080, 8040};
inline constexpr int kFirstRowTop = 480;
inline constexpr int kRowHeight = 240;

// The three controls of a cell, offset from the cell's left edge.
inline constexpr int kOptionWidth = 2535;
inline constexpr int kOptionHeight = 255;
inline constexpr int kValueBoxLeft = 2520;
inline constexpr int kValueBoxWidth = 735;
inline constexpr int kValueBoxHeight = 285;
inline constexpr int kUnitLeft = 3360;
inline constexpr int kUnitWidth = 375;
inline constexpr int kUnitHeight = 255;

struct GridCell {
  int tab = -1;  // index into kFieldTabs, -1 for a field outside 0..363
  int row = 0;
  int column = 0;
};

// The cell of a field: fields fill the cells of their tab in FieldIndex order,
// left to right, then row by row.
GridCell fieldCell(telemetry::FieldIndex field);

// Left and top edge of a cell, in twips from the tab control's top left corner.
struct CellOrigin {
  int left;
  int top;
};
CellOrigin cellOrigin(const GridCell& cell);

// A tab's caption while limits are checked: "ADCS #1 (2)" with two of its
// fields out of limits in the record on show, the bare caption with none.
std::string tabCaption(const FieldTab& tab, int outOfLimits);

// The line beside the record slider: "3 fields out of limits in this record",
// "1 field ...", "no field ...".
std::string outOfLimitsLine(int outOfLimits);

}  // namespace vornal::app

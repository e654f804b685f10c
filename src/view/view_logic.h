#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "telemetry/beacon_definitions.h"

// The viewer's rules as plain functions: the widgets only set what these return.
// Texts built from record texts keep their bytes as they are; the widgets show
// each byte as one Latin-1 character.
namespace vornal::view {

// "#7 / 12": the slider position and the record count of the selected type.
std::string positionText(int position, int maximum);

// Captions of the three time labels; the record texts are joined untrimmed.
std::string rxTimestampText(std::string_view rxTimestamp);
std::string obcTimeText(std::string_view obcTime);
std::string timeSpanText(std::string_view firstRxTimestamp, std::string_view lastRxTimestamp);

// The chart frame's caption: the field caption, followed by " (unit)" when the
// unit is not empty.
std::string frameCaption(std::string_view caption, std::string_view unit);

// The captions of a vector's three fields as one: "MagField X, Y, Z" when
// they share all words but the last, otherwise all three with ", " between.
std::string vectorCaption(const std::array<std::string, 3>& captions);

// The title of a saved chart picture: the plotted fields' captions (", "
// between them) with the unit as frameCaption gives it, then ", " and the
// time span of the plotted records; without records only the captions.
std::string chartTitle(std::string_view captions, std::string_view unit, int rowCount,
                       std::string_view firstRxTimestamp, std::string_view lastRxTimestamp);

using Triad = std::array<telemetry::FieldIndex, 3>;

// The vector (X, Y, Z in ascending FieldIndex order) that a field belongs to,
// or nothing for a field charted only on its own.
std::optional<Triad> triadOf(telemetry::FieldIndex field);

// Row-axis label and tick step for a chart of rowCount rows: nothing means
// automatic spacing (up to 100 rows for one series, up to 40 for more), else
// rowCount / 50 (one series) or rowCount / 40 (more) rounded half to even.
std::optional<int> axisLabelStep(int rowCount, int seriesCount);

// Characters 12 to 19 (counted from 1) of a reception timestamp: the time of
// day of "YYYY-MM-DD HH:MM:SS"; shorter for a shorter text.
std::string rowLabel(std::string_view rxTimestamp);

// A chart point's tooltip: "#7  2019-01-11 06:07:08  23.5", the record
// position, its reception time and the value as its box shows it.
std::string pointText(int position, std::string_view rxTimestamp, std::string_view valueText);

struct ValueRange {
  double low;
  double high;
};

inline constexpr double kMaxZoomOut = 1000.0;

// The narrowest value axis: a chart maps the axis onto pixels by dividing by
// its width, which must not overflow.
inline constexpr double kNarrowestValueWidth = 1e-280;

// The value axis of a plot, by one rule that depends only on the values: the
// smallest and largest finite value (low > high when there is none) widened
// to steps of 1, 2, 2.5 or 5 times a power of ten, about four of them. Equal
// values get a tenth of their size either side (0 gets -1 to 1). Values that
// lie further apart than the largest double get an axis as wide as one, about
// their middle; values outside it are drawn at its edge.
struct ValueAxisScale {
  ValueRange range;
  int tickCount;
  // printf form of the tick labels: fixed decimals, or exponent form for
  // huge and tiny values.
  std::string labelFormat;
};
ValueAxisScale valueAxisScale(double low, double high);

// The value as the chart draws it: inside the axis of the whole data.
double drawnValue(double value, ValueRange axis);

// Whether the value axis can show `range` when `full` is the range of the
// whole data: finite, wide enough for the axis to tell its ends apart, and
// not zoomed out more than kMaxZoomOut times past `full`.
bool usableValueRange(ValueRange range, ValueRange full);

// The value-axis range after zooming by `factor` (above 1 zooms in, below 1
// out) about `anchor`, which keeps its place on the axis; nothing when the
// result would not be usable.
std::optional<ValueRange> zoomValueRange(ValueRange current, double anchor, double factor,
                                         ValueRange full);

}  // namespace vornal::view

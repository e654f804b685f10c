#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The labels of a chart's time axis: no Qt here, so the rule is tested on its own.
namespace vornal::view {

struct TimeTick {
  std::int64_t instant = 0;  // seconds since 1970 UTC, where the label stands
  std::string label;
};

// The width a label takes when drawn, in pixels.
using LabelWidth = std::function<double(std::string_view)>;

// Room kept free between two neighbouring labels, in pixels.
inline constexpr double kTimeLabelGap = 12.0;

// The labels of an axis from `from` to `to` (seconds since 1970 UTC) drawn
// `width` pixels wide, each centred on its instant: at round instants of the
// finest step (a second up to a century) whose labels neither overlap nor
// reach past either end of the axis. Within a day a label gives the time of
// day ("13:52", or "13:52:10" below a minute) and the date in front
// ("2026-04-17 13:52") on the first label and wherever the day changes (on
// every label where a time of day would otherwise repeat over days); steps
// of days give the date, of months "2026-04", of years "2026". No two labels
// are the same. Nothing when no label fits or the span is empty.
std::vector<TimeTick> timeAxisTicks(std::int64_t from, std::int64_t to, double width, const LabelWidth& labelWidth,
                                    double gap = kTimeLabelGap);

}  // namespace vornal::view

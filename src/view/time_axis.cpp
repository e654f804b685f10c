#include "view/time_axis.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <optional>
#include <set>

#include "telemetry/utc_time.h"

namespace vornal::view {

namespace {

constexpr std::int64_t kMinute = 60;
constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 86400;

enum class Unit { Second, Month };

// Round steps, finest first: seconds up to two weeks, then calendar months.
struct Step {
  Unit unit;
  std::int64_t size;  // seconds, or months
};
constexpr std::array kSteps = {
    Step{Unit::Second, 1},          Step{Unit::Second, 2},          Step{Unit::Second, 5},
    Step{Unit::Second, 10},         Step{Unit::Second, 15},         Step{Unit::Second, 30},
    Step{Unit::Second, kMinute},    Step{Unit::Second, 2 * kMinute}, Step{Unit::Second, 5 * kMinute},
    Step{Unit::Second, 10 * kMinute}, Step{Unit::Second, 15 * kMinute}, Step{Unit::Second, 30 * kMinute},
    Step{Unit::Second, kHour},      Step{Unit::Second, 2 * kHour},  Step{Unit::Second, 3 * kHour},
    Step{Unit::Second, 6 * kHour},  Step{Unit::Second, 12 * kHour}, Step{Unit::Second, kDay},
    Step{Unit::Second, 2 * kDay},   Step{Unit::Second, 7 * kDay},   Step{Unit::Second, 14 * kDay},
    Step{Unit::Month, 1},           Step{Unit::Month, 2},           Step{Unit::Month, 3},
    Step{Unit::Month, 6},           Step{Unit::Month, 12},          Step{Unit::Month, 24},
    Step{Unit::Month, 60},          Step{Unit::Month, 120},         Step{Unit::Month, 240},
    Step{Unit::Month, 600},         Step{Unit::Month, 1200},
};

// The average length of a step, to skip steps that would give far too many labels.
double stepSeconds(const Step& step) {
  return step.unit == Unit::Second ? static_cast<double>(step.size) : static_cast<double>(step.size) * 30.44 * kDay;
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0); }

struct Civil {
  int year;
  unsigned month;
  unsigned day;
  std::int64_t secondOfDay;
};

Civil civil(std::int64_t instant) {
  const std::int64_t days = floorDiv(instant, kDay);
  const std::chrono::year_month_day date = telemetry::civilDate(days);
  return {static_cast<int>(date.year()), static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
          instant - days * kDay};
}

std::int64_t instantOf(int year, unsigned month) {
  const std::chrono::sys_days days{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{1}};
  return static_cast<std::int64_t>(days.time_since_epoch().count()) * kDay;
}

// The round instants of a step from `from` to `to`.
std::vector<std::int64_t> instants(const Step& step, std::int64_t from, std::int64_t to) {
  std::vector<std::int64_t> out;
  if (step.unit == Unit::Second) {
    // Weeks begin on Monday; 1970-01-01 was a Thursday.
    const std::int64_t origin = step.size % (7 * kDay) == 0 ? 4 * kDay : 0;
    for (std::int64_t t = floorDiv(from - origin + step.size - 1, step.size) * step.size + origin; t <= to;
         t += step.size) {
      out.push_back(t);
    }
    return out;
  }
  const Civil start = civil(from);
  // Months counted from year 0, so that steps of years fall on January.
  std::int64_t month = static_cast<std::int64_t>(start.year) * 12 + (start.month - 1);
  month = floorDiv(month + step.size - 1, step.size) * step.size;
  for (;; month += step.size) {
    const std::int64_t t = instantOf(static_cast<int>(floorDiv(month, 12)), static_cast<unsigned>(month - floorDiv(month, 12) * 12 + 1));
    if (t > to) break;
    if (t >= from) out.push_back(t);
  }
  return out;
}

std::string dateText(const Civil& c) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", c.year, c.month, c.day);
  return text;
}

std::string labelOf(const Step& step, std::int64_t instant, bool withDate) {
  const Civil c = civil(instant);
  char text[32];
  if (step.unit == Unit::Month) {
    if (step.size % 12 == 0) {
      std::snprintf(text, sizeof text, "%04d", c.year);
    } else {
      std::snprintf(text, sizeof text, "%04d-%02u", c.year, c.month);
    }
    return text;
  }
  if (step.size >= kDay) return dateText(c);
  const auto h = static_cast<int>(c.secondOfDay / kHour);
  const auto m = static_cast<int>(c.secondOfDay % kHour / kMinute);
  const auto s = static_cast<int>(c.secondOfDay % kMinute);
  if (step.size < kMinute) {
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", h, m, s);
  } else {
    std::snprintf(text, sizeof text, "%02d:%02d", h, m);
  }
  return withDate ? dateText(c) + " " + text : std::string(text);
}

// The labels of one step, or nothing when two of them would overlap or read
// the same. The date goes on the first label and where the day changes, or
// with `everyDate` on every label.
std::optional<std::vector<TimeTick>> layout(const Step& step, std::int64_t from, std::int64_t to, double width,
                                            const LabelWidth& labelWidth, double gap, bool everyDate) {
  const double span = static_cast<double>(to - from);
  std::vector<TimeTick> ticks;
  std::optional<std::int64_t> shownDay;
  double lastRight = 0;
  for (const std::int64_t t : instants(step, from, to)) {
    const std::int64_t day = floorDiv(t, kDay);
    std::string label = labelOf(step, t, everyDate || shownDay != day);
    const double x = static_cast<double>(t - from) / span * width;
    const double half = labelWidth(label) / 2;
    // A label that would be cut at an end is left out; the next one then
    // carries the date.
    if (x - half < 0 || x + half > width) continue;
    if (!ticks.empty() && x - half < lastRight + gap) return std::nullopt;
    lastRight = x + half;
    shownDay = day;
    ticks.push_back({t, std::move(label)});
  }
  // Times of day repeat over several days ("12:00" of two days).
  std::set<std::string_view> texts;
  for (const TimeTick& tick : ticks) {
    if (!texts.insert(tick.label).second) return std::nullopt;
  }
  return ticks;
}

}  // namespace

std::vector<TimeTick> timeAxisTicks(std::int64_t from, std::int64_t to, double width, const LabelWidth& labelWidth,
                                    double gap) {
  if (to <= from || width <= 0) return {};
  // No step can fit more labels than the narrowest label allows.
  const double narrowest = labelWidth("00:00") + gap;
  const double fewestSeconds = static_cast<double>(to - from) * narrowest / width;
  for (const Step& step : kSteps) {
    if (stepSeconds(step) * 1.05 < fewestSeconds) continue;
    // Within a day the date only where the day changes; over several days,
    // if a time of day would repeat, the date on every label.
    const bool withinDays = step.unit == Unit::Second && step.size < kDay;
    for (const bool everyDate : {false, true}) {
      if (everyDate && !withinDays) break;
      if (std::optional<std::vector<TimeTick>> ticks = layout(step, from, to, width, labelWidth, gap, everyDate)) {
        // A step whose labels all fall off the ends says too little: a coarser
        // one may still place one.
        if (!ticks->empty()) return std::move(*ticks);
      }
    }
  }
  return {};
}

}  // namespace vornal::view

/*
 * Reduces a long series to the indices a chart needs and gives time-axis helpers for such charts.
 * decimateBy walks the finite points and asks a column function for each point's pixel column.
 * Each run of equal columns is gathered in a Column and flushed as up to four indices when the
 * column changes. decimate derives columns from x within [xMin, xMax], and decimateRows derives
 * them from the row index. The timestamp helpers check the text's shape with isTimestamp before
 * `number` reads digits without checking them.
 */
#include "view/decimation.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>

#include "view/view_logic.h"

namespace vornal::view {

namespace {

constexpr std::size_t kKeptPerColumn = 4;
constexpr std::int64_t kDay = 86400;
constexpr std::int64_t kTwoMonths = 61 * kDay;

// Gathers one column's first, lowest, highest and last finite point; `flush`
// hands them on in series order.
struct Column {
  std::size_t first = 0;
  std::size_t low = 0;
  std::size_t high = 0;
  std::size_t last = 0;
  bool any = false;

  // The first point of a column seeds all four indices. Later points replace low or high only on a
  // strict comparison, so ties keep the earliest index.
  void take(std::size_t i, std::span<const double> y) {
    if (!any) {
      first = low = high = last = i;
      any = true;
      return;
    }
    if (y[i] < y[low]) low = i;
    if (y[i] > y[high]) high = i;
    last = i;
  }

  // Sorting restores series order, and equal neighbours are dropped: first=low=3, high=7, last=9
  // gives 3, 7, 9. Clearing `any` lets the same Column gather the next column.
  void flush(std::vector<std::size_t>& out) {
    if (!any) return;
    std::size_t kept[kKeptPerColumn] = {first, low, high, last};
    std::sort(std::begin(kept), std::end(kept));
    for (std::size_t i = 0; i < kKeptPerColumn; ++i) {
      if (i == 0 || kept[i] != kept[i - 1]) out.push_back(kept[i]);
    }
    any = false;
  }
};

template <typename ColumnOf>
std::vector<std::size_t> decimateBy(std::span<const double> y, int columns, ColumnOf columnOf) {
  std::vector<std::size_t> out;
  const std::size_t n = y.size();
  // A short series, or no columns at all, keeps every finite index with no grouping.
  if (columns < 1 || n <= kKeptPerColumn * static_cast<std::size_t>(columns)) {
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      if (std::isfinite(y[i])) out.push_back(i);
    }
    return out;
  }
  out.reserve(kKeptPerColumn * static_cast<std::size_t>(columns));
  Column column;
  int current = -1;
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(y[i])) continue;
    const int c = columnOf(i);
    // Points are grouped by runs of equal column, so for x ascending each column is flushed once.
    if (c != current) {
      column.flush(out);
      current = c;
    }
    column.take(i, y);
  }
  // The last column has no successor to trigger its flush.
  column.flush(out);
  return out;
}

bool isTimestamp(std::string_view text) {
  if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
      text[16] != ':') {
    return false;
  }
  for (const std::size_t digit : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18}) {
    if (text[digit] < '0' || text[digit] > '9') return false;
  }
  return true;
}

// Assumes isTimestamp has already confirmed these positions are digits.
int number(std::string_view text, std::size_t at, std::size_t length) {
  int value = 0;
  for (std::size_t i = at; i < at + length; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

std::optional<std::int64_t> secondsOf(std::string_view text) {
  if (!isTimestamp(text)) return std::nullopt;
  using namespace std::chrono;
  const year_month_day date{year(number(text, 0, 4)), month(static_cast<unsigned>(number(text, 5, 2))),
                            day(static_cast<unsigned>(number(text, 8, 2)))};
  if (!date.ok()) return std::nullopt;
  return std::int64_t{sys_days(date).time_since_epoch().count()} * kDay +
         std::int64_t{number(text, 11, 2)} * 3600 + std::int64_t{number(text, 14, 2)} * 60 +
         number(text, 17, 2);
}

}  // namespace

std::vector<std::size_t> decimate(std::span<const double> x, std::span<const double> y, double xMin,
                                  double xMax, int columns) {
  const std::span<const double> values = y.first(std::min(x.size(), y.size()));
  const double width = xMax - xMin;
  return decimateBy(values, columns, [&](std::size_t i) {
    // A zero, negative or NaN width puts every point in column 0.
    if (!(width > 0)) return 0;
    // For xMin 0, xMax 10 and 5 columns, x=7 gives floor(3.5)=3. x=10 gives 5, which the clamp
    // turns into 4. Points outside the range land in the edge columns.
    const double at = std::floor((x[i] - xMin) / width * columns);
    return static_cast<int>(std::clamp(at, 0.0, static_cast<double>(columns - 1)));
  });
}

std::vector<std::size_t> decimateRows(std::span<const double> y, int columns) {
  const std::size_t n = y.size();
  return decimateBy(y, columns, [n, columns](std::size_t i) {
    // The row's share of the series, scaled to columns: n=1000 with 100 columns puts row 999 in
    // column 99. The max guards against n being 0.
    return static_cast<int>(i * static_cast<std::size_t>(columns) / std::max<std::size_t>(n, 1));
  });
}

bool drawsBars(bool barStyle, std::size_t rows, int columns) {
  // Bars stay for any series of up to kRecordCapacity rows, or of up to one row per column when
  // the plot is wider.
  return barStyle && rows <= static_cast<std::size_t>(std::max(columns, telemetry::kRecordCapacity));
}

std::string timeAxisLabel(std::string_view rxTimestamp, std::int64_t spanSeconds) {
  const bool stamp = isTimestamp(rxTimestamp);
  if (stamp && spanSeconds > kTwoMonths) return std::string(rxTimestamp.substr(0, 10));
  // Characters 5–9 are month and day, and 11–15 are hour and minute.
  if (stamp && spanSeconds > kDay) {
    return std::string(rxTimestamp.substr(5, 5)) + ' ' + std::string(rxTimestamp.substr(11, 5));
  }
  return rowLabel(rxTimestamp);
}

}  // namespace vornal::view

namespace vornal::view {

std::int64_t timeSpanSeconds(std::string_view first, std::string_view last) {
  const std::optional<std::int64_t> from = secondsOf(first);
  const std::optional<std::int64_t> to = secondsOf(last);
  // Negative when the last time is earlier than the first.
  return from && to ? *to - *from : 0;
}

}  // namespace vornal::view

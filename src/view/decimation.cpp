#include "view/decimation.h"

#include <algorithm>
#include <cmath>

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
    if (c != current) {
      column.flush(out);
      current = c;
    }
    column.take(i, y);
  }
  column.flush(out);
  return out;
}

}  // namespace

std::vector<std::size_t> decimate(std::span<const double> x, std::span<const double> y, double xMin,
                                  double xMax, int columns) {
  const std::span<const double> values = y.first(std::min(x.size(), y.size()));
  const double width = xMax - xMin;
  return decimateBy(values, columns, [&](std::size_t i) {
    if (!(width > 0)) return 0;
    const double at = std::floor((x[i] - xMin) / width * columns);
    return static_cast<int>(std::clamp(at, 0.0, static_cast<double>(columns - 1)));
  });
}

std::vector<std::size_t> decimateRows(std::span<const double> y, int columns) {
  const std::size_t n = y.size();
  return decimateBy(y, columns, [n, columns](std::size_t i) {
    return static_cast<int>(i * static_cast<std::size_t>(columns) / std::max<std::size_t>(n, 1));
  });
}

bool drawsBars(bool barStyle, std::size_t rows, int columns) {
  return barStyle && rows <= static_cast<std::size_t>(std::max(columns, 1));
}

std::string timeAxisLabel(std::string_view rxTimestamp, std::int64_t spanSeconds) {
  const bool stamp = rxTimestamp.size() == 19 && rxTimestamp[4] == '-' && rxTimestamp[10] == ' ';
  if (stamp && spanSeconds > kTwoMonths) return std::string(rxTimestamp.substr(0, 10));
  if (stamp && spanSeconds > kDay) {
    return std::string(rxTimestamp.substr(5, 5)) + ' ' + std::string(rxTimestamp.substr(11, 5));
  }
  return rowLabel(rxTimestamp);
}

}  // namespace vornal::view

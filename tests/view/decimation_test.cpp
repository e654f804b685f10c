// A long series drawn by pixel column must keep every column's lowest and
// highest value: a single spike among a million records must still show.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "view/decimation.h"

using vornal::view::decimate;
using vornal::view::decimateRows;

namespace {

// Pixel column of row i of n in a plot `columns` wide, as a chart draws rows
// evenly over its width.
int columnOfRow(std::size_t i, std::size_t n, int columns) {
  return static_cast<int>(std::floor(static_cast<double>(i) * columns / static_cast<double>(n)));
}

// Every column's extremes survive, in series order, with a few points per column.
void expectColumnsKept(const std::vector<double>& y, const std::vector<std::size_t>& kept, int columns,
                       const std::vector<int>& columnOf) {
  ASSERT_TRUE(std::is_sorted(kept.begin(), kept.end()));
  ASSERT_EQ(std::adjacent_find(kept.begin(), kept.end()), kept.end());
  std::vector<double> lowAll(columns, INFINITY), highAll(columns, -INFINITY);
  std::vector<double> lowKept(columns, INFINITY), highKept(columns, -INFINITY);
  std::vector<int> keptPerColumn(columns, 0);
  for (std::size_t i = 0; i < y.size(); ++i) {
    if (!std::isfinite(y[i])) continue;
    lowAll[columnOf[i]] = std::min(lowAll[columnOf[i]], y[i]);
    highAll[columnOf[i]] = std::max(highAll[columnOf[i]], y[i]);
  }
  for (const std::size_t i : kept) {
    ASSERT_LT(i, y.size());
    ASSERT_TRUE(std::isfinite(y[i])) << "row " << i;
    lowKept[columnOf[i]] = std::min(lowKept[columnOf[i]], y[i]);
    highKept[columnOf[i]] = std::max(highKept[columnOf[i]], y[i]);
    ++keptPerColumn[columnOf[i]];
  }
  for (int c = 0; c < columns; ++c) {
    EXPECT_EQ(lowKept[c], lowAll[c]) << "column " << c;
    EXPECT_EQ(highKept[c], highAll[c]) << "column " << c;
    EXPECT_LE(keptPerColumn[c], 4) << "column " << c;
  }
}

TEST(DecimationTest, EveryColumnKeepsItsLowestAndHighest) {
  struct Case {
    const char* name;
    std::size_t rows;
    int columns;
    std::size_t spikeAt;
    double spike;
  };
  const Case cases[] = {
      {"peak in the middle", 1'000'000, 800, 500'123, 1e6},
      {"trough at the start", 1'000'000, 800, 0, -1e6},
      {"peak at the end", 1'000'000, 800, 999'999, 1e6},
      {"columns wider than rows apart", 10'007, 997, 4'321, -3.5},
      {"peak on a column's last row", 2'000, 400, 4, 9.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> y(c.rows);
    for (std::size_t i = 0; i < c.rows; ++i) y[i] = std::sin(static_cast<double>(i) * 0.001);
    y[c.spikeAt] = c.spike;
    std::vector<int> columnOf(c.rows);
    for (std::size_t i = 0; i < c.rows; ++i) columnOf[i] = columnOfRow(i, c.rows, c.columns);

    const std::vector<std::size_t> kept = decimateRows(y, c.columns);
    EXPECT_TRUE(std::binary_search(kept.begin(), kept.end(), c.spikeAt));
    EXPECT_EQ(kept.front(), 0u);
    EXPECT_EQ(kept.back(), c.rows - 1);
    expectColumnsKept(y, kept, c.columns, columnOf);
  }
}

TEST(DecimationTest, UnevenTimesAreColumnedByTheirX) {
  // Passes minutes long, days apart: the columns follow time, not row number.
  constexpr int kColumns = 300;
  std::vector<double> x, y;
  for (int pass = 0; pass < 5; ++pass) {
    for (int i = 0; i < 4000; ++i) {
      x.push_back(pass * 86400.0 + i * 0.2);
      y.push_back(std::cos(i * 0.01) + pass);
    }
  }
  y[12'345] = -50;
  const double xMin = x.front(), xMax = x.back();
  std::vector<int> columnOf(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    columnOf[i] = std::min(kColumns - 1, static_cast<int>(std::floor((x[i] - xMin) / (xMax - xMin) * kColumns)));
  }
  const std::vector<std::size_t> kept = decimate(x, y, xMin, xMax, kColumns);
  EXPECT_LE(kept.size(), 4u * kColumns);
  EXPECT_TRUE(std::binary_search(kept.begin(), kept.end(), std::size_t{12'345}));
  expectColumnsKept(y, kept, kColumns, columnOf);
}

TEST(DecimationTest, ShortSeriesStayWholeAndGapsAreNeverDrawn) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> y = {1, nan, 3, INFINITY, 5, 6};
  EXPECT_EQ(decimateRows(y, 100), (std::vector<std::size_t>{0, 2, 4, 5}));
  std::vector<double> longer(10'000, 1.0);
  for (std::size_t i = 0; i < longer.size(); i += 3) longer[i] = nan;
  for (const std::size_t i : decimateRows(longer, 50)) EXPECT_FALSE(std::isnan(longer[i])) << i;
}

TEST(TimeAxisLabelTest, LabelsGrowWithTheSpan) {
  struct Case {
    long long span;
    const char* expected;
  };
  const Case cases[] = {
      {600, "13:52:08"},                // a pass
      {86'400, "13:52:08"},             // a day
      {7 * 86'400, "04-17 13:52"},      // a week
      {365 * 86'400, "2026-04-17"},     // a year
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vornal::view::timeAxisLabel("2026-04-17 13:52:08", c.span), c.expected) << c.span;
  }
  EXPECT_EQ(vornal::view::timeSpanSeconds("2026-04-17 13:52:08", "2027-04-17 13:52:09"), 365 * 86'400 + 1);
  EXPECT_EQ(vornal::view::timeSpanSeconds("2026-02-30 13:52:08", "2027-04-17 13:52:09"), 0);
  // A reception time that is not a timestamp is shown as before.
  EXPECT_EQ(vornal::view::timeAxisLabel("no time", 365 * 86'400), "");
}

TEST(DrawsBarsTest, BarsOnlyWhileEachHasAPixel) {
  EXPECT_TRUE(vornal::view::drawsBars(true, 1000, 500));  // an import's records, as always
  EXPECT_FALSE(vornal::view::drawsBars(true, 1001, 500));
  EXPECT_TRUE(vornal::view::drawsBars(true, 1800, 1800));
  EXPECT_FALSE(vornal::view::drawsBars(true, 1801, 1800));
  EXPECT_FALSE(vornal::view::drawsBars(false, 10, 800));
}

}  // namespace

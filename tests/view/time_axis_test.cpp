// The labels of the chart's time axis over a table of spans: what they say,
// and that they neither overlap, repeat nor reach past either end.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "telemetry/utc_time.h"
#include "view/time_axis.h"

namespace {

using vornal::view::timeAxisTicks;
using vornal::view::TimeTick;

// Labels are measured by character count alone, so "13:54" is 35 px wide and "2026-04-17 13:53" is
// 112 px; the expected labels in kCases hold only for this measure.
constexpr double kCharWidth = 7;  // a fixed-width font of 7 pixels a character
double fixedWidth(std::string_view text) { return kCharWidth * static_cast<double>(text.size()); }

// Each case's text must parse, because the result is dereferenced as it is.
std::int64_t at(const char* text) { return *vornal::telemetry::parseUtcTime(text); }

// The name becomes the test's name; labels lists the expected tick texts from left to right.
struct Case {
  const char* name;
  const char* from;
  const char* to;
  double width;
  std::vector<std::string> labels;
};

const Case kCases[] = {
    {"five minutes", "2026-04-17 13:52:08", "2026-04-17 13:57:08", 600,
     {"2026-04-17 13:53", "13:54", "13:55", "13:56"}},  // "13:57" would be cut
    {"forty seconds", "2026-04-17 13:52:08", "2026-04-17 13:52:48", 600,
     {"2026-04-17 13:52:20", "13:52:30", "13:52:40"}},
    {"a night across midnight", "2026-04-17 22:00:00", "2026-04-18 04:00:00", 1000,
     {"2026-04-17 23:00", "2026-04-18 00:00", "01:00", "02:00", "03:00"}},
    {"a night on a narrow axis", "2026-04-17 22:00:00", "2026-04-18 06:00:00", 800,
     {"2026-04-18 00:00", "02:00", "04:00"}},
    {"thirty hours", "2026-04-17 06:00:00", "2026-04-18 12:00:00", 800,
     {"2026-04-17 12:00", "18:00", "2026-04-18 00:00", "06:00"}},
    {"forty hours: a time of day twice gets its date", "2026-04-17 06:00:00", "2026-04-18 22:00:00", 1400,
     {"2026-04-17 12:00", "2026-04-17 18:00", "2026-04-18 00:00", "2026-04-18 06:00", "2026-04-18 12:00",
      "2026-04-18 18:00"}},
    {"five days", "2026-04-17 13:52:08", "2026-04-22 15:02:08", 800,
     {"2026-04-18", "2026-04-19", "2026-04-20", "2026-04-21", "2026-04-22"}},
    {"three weeks", "2026-04-01 00:00:00", "2026-04-22 00:00:00", 800,
     {"2026-04-06", "2026-04-13", "2026-04-20"}},  // Mondays
    {"three years", "2026-01-15 00:00:00", "2029-02-01 00:00:00", 800,
     {"2026-04", "2026-07", "2026-10", "2027-01", "2027-04", "2027-07", "2027-10", "2028-01", "2028-04",
      "2028-07", "2028-10"}},
    {"thirty years", "2000-06-01 00:00:00", "2030-06-01 00:00:00", 600,
     {"2005", "2010", "2015", "2020", "2025"}},
};

class TimeAxisTest : public ::testing::TestWithParam<Case> {};

TEST_P(TimeAxisTest, LabelsSayTheTimeOnceAndFitBetweenTheEnds) {
  const Case& c = GetParam();
  const std::int64_t from = at(c.from);
  const std::int64_t to = at(c.to);
  const std::vector<TimeTick> ticks = timeAxisTicks(from, to, c.width, fixedWidth);

  std::vector<std::string> labels;
  for (const TimeTick& tick : ticks) labels.push_back(tick.label);
  EXPECT_EQ(labels, c.labels);

  std::set<std::string> distinct(labels.begin(), labels.end());
  EXPECT_EQ(distinct.size(), labels.size()) << "a label repeats";
  // Starting far to the left means the first label is checked only against the left end, not
  // against a neighbour.
  double lastRight = -1e9;
  for (const TimeTick& tick : ticks) {
    ASSERT_GE(tick.instant, from);
    ASSERT_LE(tick.instant, to);
    // Each instant maps linearly onto the axis, with its label centred there. For "five minutes",
    // 13:54 is 112 s into 300 s, so x = 224 and the label covers 206.5 to 241.5. 13:57 would sit
    // at x = 584 and end at 601.5, past 600.
    const double x = static_cast<double>(tick.instant - from) / static_cast<double>(to - from) * c.width;
    const double half = fixedWidth(tick.label) / 2;
    EXPECT_GE(x - half, 0) << tick.label << " is cut at the left end";
    EXPECT_LE(x + half, c.width) << tick.label << " is cut at the right end";
    EXPECT_GE(x - half, lastRight + vornal::view::kTimeLabelGap) << tick.label << " overlaps its neighbour";
    lastRight = x + half;
  }
}

// Test names may hold only letters, digits and underscores, so every other character of the case
// name becomes '_'.
INSTANTIATE_TEST_SUITE_P(Spans, TimeAxisTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name;
                           for (const char ch : std::string_view(info.param.name)) name += std::isalnum(ch) ? ch : '_';
                           return name;
                         });

TEST(TimeAxis, NoLabelsForAnEmptySpanOrAnAxisTooNarrowForOne) {
  EXPECT_TRUE(timeAxisTicks(100, 100, 800, fixedWidth).empty());
  EXPECT_TRUE(timeAxisTicks(200, 100, 800, fixedWidth).empty());
  // On a 20 px axis, even a five-character label needs 35 px.
  EXPECT_TRUE(timeAxisTicks(at("2026-04-17 13:52:08"), at("2026-04-17 13:57:08"), 20, fixedWidth).empty());
}

}  // namespace

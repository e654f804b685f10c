/*
 * Tests the limits module: how qualified names map to field indices, how limit text is parsed into
 * a table plus per-line problem messages, how one value is graded against four limits, how a table
 * checks a whole record, and how limit files are read from disk. Parsing tests pass text to
 * parseLimits and compare both its problems list and its table. Check tests compare checkValue
 * with crossedText and explanation. Table tests build records sized to a beacon type's field
 * range, so each value's position is its field index minus range.first.
 */
#include "limits/limits.h"

#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/schema.h"
#include "support/temp_files.h"

namespace vornal::limits {
namespace {

using telemetry::BeaconType;
using telemetry::FieldIndex;

// Stands for an absent limit: a "-" in a low position parses to -kInf and in a high position to
// kInf, as the kept cases below show.
constexpr double kInf = std::numeric_limits<double>::infinity();

// Looks up a name the test relies on; an unknown name is a non-fatal failure and returns
// FieldIndex(-1), so later comparisons fail instead of the test stopping.
FieldIndex field(std::string_view name) {
  const auto found = fieldNamed(name);
  EXPECT_TRUE(found) << name;
  return found.value_or(FieldIndex(-1));
}

TEST(LimitNames, AreTheArchiveColumnsWithTheBeaconsShortName) {
  for (const BeaconType type : telemetry::kBeaconTypes) {
    const telemetry::FieldRange range = telemetry::fieldRange(type);
    const std::vector<std::string>& columns = archive::valueColumns(type);
    ASSERT_EQ(static_cast<int>(columns.size()), range.size());
    const std::string table = archive::valueTable(type);
    for (int i = 0; i < range.size(); ++i) {
      // The short name is the value table's name without its first "beacon_"-length characters; a
      // table "beacon_obc" with column "temperatue_a" would give "obc.temperatue_a".
      const std::string name = table.substr(std::string("beacon_").size()) + "." + columns[static_cast<std::size_t>(i)];
      // Columns map to consecutive indices from range.first in column order, and
      // qualifiedFieldName must give back the same name.
      EXPECT_EQ(fieldNamed(name), range.first + i) << name;
      EXPECT_EQ(qualifiedFieldName(range.first + i), name);
    }
  }
  // Each name is looked up among its own type's fields only.
  for (const char* name : {"temperatue_a", "obc.temperature_a", "eps.temperatue_a", "obc", "obc.", ".temperatue_a",
                           "adcs.ext_mag_x", "adcs0.ext_mag_x.x", "obc.temperatue_a "}) {
    // Rejected: bare names, a column under the wrong type, empty halves, an extra part, a type
    // name with a digit and a trailing space.
    EXPECT_FALSE(fieldNamed(name)) << name;
  }
}

TEST(LimitLines, EveryLineEndCountsOneLine) {
  // Lines 1 to 3 end in LF, 4 and 7 in a lone CR, 5 and 6 in CR LF, 8 in
  // nothing: each kind of end is found again after lines of the others.
  const ParsedLimits parsed = parseLimits(
      "obc.nope_1 = 1 2 3 4\n"
      "obc.temperatue_a = 1 2 3 4\n"
      "\n"
      "obc.nope_4 = 1 2 3 4\r"
      "\r\n"
      "obc.nope_6 = 1 2 3 4\r\n"
      "\r"
      "obc.nope_8 = 1 2 3 4");
  std::vector<std::string> expected;
  // The line number is also in the field name, so miscounting any kind of line end shifts a number
  // and fails the comparison.
  for (const int line : {1, 4, 6, 8}) {
    const std::string number = std::to_string(line);
    expected.push_back("line " + number + ": no field is named \"obc.nope_" + number + "\"; skipped");
  }
  EXPECT_EQ(parsed.problems, expected);
  EXPECT_NE(parsed.table.limitsOf(field("obc.temperatue_a")), nullptr);
}

TEST(LimitLines, GoodLinesAreKeptAndBadOnesNamedByLine) {
  struct Case {
    const char* line;
    bool kept;
    const char* problem;  // part of the text naming the line, empty when none
    // Compared only for kept cases; rejected ones leave it zeroed.
    FieldLimits limits{};
  };
  // Limits must not decrease from red low to red high; equal limits pass. "+1.5e1 2E1 3 4e2" is
  // 15, 20, 3, 400 and fails at 20 > 3; "- 10 - 5" is -inf, 10, inf, 5 and fails at inf > 5.
  const Case cases[] = {
      {"obc.temperatue_a = -20 -10 50 60", true, "", {-20, -10, 50, 60}},
      {"  obc.temperatue_a=-20 -10 50 60   # warm side", true, "", {-20, -10, 50, 60}},
      {"eps.battery_voltage = 6500 7000 - -", true, "", {6500, 7000, kInf, kInf}},
      {"obc.temperatue_a = - - 50 -", true, "", {-kInf, -kInf, 50, kInf}},
      {"obc.temperatue_a = 1 1 1 1", true, "", {1, 1, 1, 1}},
      {"obc.temperatue_a = +1.5e1 2E1 3 4e2", false, "limits out of order"},
      {"obc.temperatue_a = -20 -30 50 60", false, "limits out of order"},
      {"obc.temperatue_a = - 10 - 5", false, "limits out of order"},
      {"obc.temperature_a = -20 -10 50 60", false, "no field is named \"obc.temperature_a\""},
      {"temperatue_a = -20 -10 50 60", false, "no field is named"},
      {"obc.temperatue_a = -20 -1O 50 60", false, "\"-1O\" is not a number"},
      {"obc.temperatue_a = -20 -10 50 nan", false, "\"nan\" is not a number"},
      {"obc.temperatue_a = -20 -10 50 1,5", false, "\"1,5\" is not a number"},
      {"obc.temperatue_a = -20 -10 50", false, "needs four limits"},
      {"obc.temperatue_a -20 -10 50 60", false, "no \"=\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const ParsedLimits parsed = parseLimits(std::string("# example\n\n") + c.line + "\n");
    if (c.kept) {
      // The streamed front() is only evaluated when the expectation fails, that is when problems
      // is not empty.
      EXPECT_TRUE(parsed.problems.empty()) << parsed.problems.front();
      // A kept case holds one entry, so the first entry is the case's field.
      const FieldLimits* limits = parsed.table.limitsOf(parsed.table.entries().front().field);
      ASSERT_NE(limits, nullptr);
      EXPECT_EQ(limits->redLow, c.limits.redLow);
      EXPECT_EQ(limits->yellowLow, c.limits.yellowLow);
      EXPECT_EQ(limits->yellowHigh, c.limits.yellowHigh);
      EXPECT_EQ(limits->redHigh, c.limits.redHigh);
    } else {
      // A rejected line adds nothing to the table.
      EXPECT_TRUE(parsed.table.empty());
      ASSERT_EQ(parsed.problems.size(), 1u);
      EXPECT_TRUE(parsed.problems[0].starts_with("line 3: ")) << parsed.problems[0];
      EXPECT_NE(parsed.problems[0].find(c.problem), std::string::npos) << parsed.problems[0];
    }
  }
}

// The same numbers as the rejected case except 30 for yellow high, so 15 ≤ 20 ≤ 30 ≤ 400 holds.
TEST(LimitLines, OrderingAcceptsPlusSignAndExponent) {
  const ParsedLimits parsed = parseLimits("obc.temperatue_a = +1.5e1 2E1 30 4e2");
  EXPECT_TRUE(parsed.problems.empty());
  ASSERT_NE(parsed.table.limitsOf(field("obc.temperatue_a")), nullptr);
  EXPECT_EQ(parsed.table.limitsOf(field("obc.temperatue_a"))->redLow, 15);
}

TEST(LimitLines, TheLastLineOfAFieldHoldsAndTheEarlierIsNamed) {
  const ParsedLimits parsed = parseLimits(
      "obc.temperatue_a = -20 -10 50 60\r\n"
      "eps.battery_voltage = 6500 7000 - -\r\n"
      "obc.temperatue_a = - - 70 80\r\n"
      "obc.temperatue_a = x - 70 80\r\n");
  ASSERT_EQ(parsed.problems.size(), 2u);
  EXPECT_EQ(parsed.problems[0], "line 1: obc.temperatue_a is given again at line 3, which holds");
  EXPECT_TRUE(parsed.problems[1].starts_with("line 4: ")) << parsed.problems[1];
  const FieldLimits* limits = parsed.table.limitsOf(field("obc.temperatue_a"));
  ASSERT_NE(limits, nullptr);
  EXPECT_EQ(limits->redLow, -kInf);
  EXPECT_EQ(limits->redHigh, 80);
  // A field given twice keeps a single entry, so two fields give two entries.
  EXPECT_EQ(parsed.table.entries().size(), 2u);
}

TEST(LimitLines, ALineOfNoLimitsClearsAnEarlierOne) {
  const ParsedLimits parsed = parseLimits("obc.temperatue_a = -20 -10 50 60\nobc.temperatue_a = - - - -\n");
  EXPECT_EQ(parsed.problems.size(), 1u);
  EXPECT_TRUE(parsed.table.empty());
}

TEST(LimitCheck, OnALimitIsInsideAndBeyondIsOut) {
  const FieldLimits limits{-20, -10, 50, 60};
  struct Case {
    double value;
    Level level;
    Crossed crossed;
    const char* text;
  };
  // A value on a yellow limit is None and one on a red limit is Yellow: only a value beyond a
  // limit crosses it. NaN and ±infinity are Red whatever the limits.
  const Case cases[] = {
      {-10, Level::None, Crossed::RedLow, ""},
      {50, Level::None, Crossed::RedLow, ""},
      {0, Level::None, Crossed::RedLow, ""},
      {-10.5, Level::Yellow, Crossed::YellowLow, "yellow_low -10"},
      {-20, Level::Yellow, Crossed::YellowLow, "yellow_low -10"},
      {-20.25, Level::Red, Crossed::RedLow, "red_low -20"},
      {50.5, Level::Yellow, Crossed::YellowHigh, "yellow_high 50"},
      {60, Level::Yellow, Crossed::YellowHigh, "yellow_high 50"},
      {61, Level::Red, Crossed::RedHigh, "red_high 60"},
      {std::nan(""), Level::Red, Crossed::NotANumber, "not a number"},
      {kInf, Level::Red, Crossed::Infinite, "infinite"},
      {-kInf, Level::Red, Crossed::Infinite, "infinite"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const Check check = checkValue(limits, c.value);
    EXPECT_EQ(check.level, c.level);
    // The crossed value is not compared when nothing is crossed.
    if (c.level == Level::None) continue;
    EXPECT_EQ(check.crossed, c.crossed);
    EXPECT_EQ(crossedText(check), c.text);
  }
}

TEST(LimitCheck, NoNumberIsRedEvenWithOneYellowLimitOnly) {
  // With only a yellow high of 5, -1e300 is inside and 1e300 is Yellow, since no red limit is set
  // on either side.
  const FieldLimits yellowOnly{-kInf, -kInf, 5, kInf};
  for (const double value : {std::nan(""), kInf, -kInf}) {
    EXPECT_EQ(checkValue(yellowOnly, value).level, Level::Red) << value;
  }
  EXPECT_EQ(checkValue(yellowOnly, -1e300).level, Level::None);
  EXPECT_EQ(checkValue(yellowOnly, 1e300).level, Level::Yellow);
}

TEST(LimitCheck, ExplanationSaysWhichLimitAndByHowMuch) {
  const FieldLimits limits{-20, -10, 50, 60};
  // 63.5 - 60 gives "3.5 above"; -10 - (-12) gives "2 below"; a whole number prints no separator
  // even when ',' is passed.
  EXPECT_EQ(explanation(checkValue(limits, 63.5), 63.5), "3.5 above the red high limit 60");
  EXPECT_EQ(explanation(checkValue(limits, -12), -12, ','), "2 below the yellow low limit -10");
  EXPECT_EQ(explanation(checkValue(limits, -kInf), -kInf), "infinite");
  EXPECT_EQ(crossedText(checkValue(limits, 60.5), ','), "red_high 60");
  // The separator applies to the limit printed in the text: 2.5 becomes "2,5".
  EXPECT_EQ(crossedText(Check{Level::Yellow, Crossed::YellowHigh, 2.5}, ','), "yellow_high 2,5");
}

TEST(LimitTable, ChecksOnlyTheRecordsOwnTypesFields) {
  const ParsedLimits parsed = parseLimits(
      "eps.battery_voltage = 6500 7000 - -\n"
      "obc.temperatue_b = - - 50 60\n"
      "obc.temperatue_a = -20 -10 50 60\n");
  ASSERT_TRUE(parsed.problems.empty());
  // Type 1 holds the obc fields, so the eps line is never checked against this record.
  const BeaconType obc(1);
  const telemetry::FieldRange range = telemetry::fieldRange(obc);
  // Zero lies inside both obc fields' limits; 70 passes temperatue_a's red high 60 and 55 lies
  // between temperatue_b's 50 and 60.
  std::vector<double> values(static_cast<std::size_t>(range.size()), 0.0);
  values[static_cast<std::size_t>(field("obc.temperatue_a") - range.first)] = 70;
  values[static_cast<std::size_t>(field("obc.temperatue_b") - range.first)] = 55;
  std::vector<Finding> findings;
  // check returns the count and appends findings; temperatue_a's finding comes first though its
  // line is last.
  EXPECT_EQ(parsed.table.check(obc, values, findings), 2);
  ASSERT_EQ(findings.size(), 2u);
  EXPECT_EQ(findings[0].field, field("obc.temperatue_a"));
  EXPECT_EQ(findings[0].check.level, Level::Red);
  EXPECT_EQ(findings[1].field, field("obc.temperatue_b"));
  EXPECT_EQ(findings[1].check.level, Level::Yellow);
  // countOutOfLimits gives the same count without collecting findings.
  EXPECT_EQ(parsed.table.countOutOfLimits(obc, values), 2);
  EXPECT_EQ(parsed.table.entries(BeaconType(2)).size(), 1u);
  EXPECT_TRUE(parsed.table.entries(BeaconType(5)).empty());
  EXPECT_TRUE(parsed.table.entries(BeaconType(99)).empty());
  // A type with no entries counts nothing, even for a record of another type's size.
  EXPECT_EQ(parsed.table.countOutOfLimits(BeaconType(5), values), 0);
}

// The table's quick test of the inside range must agree with the full check,
// also where only one kind of limit is given on a side.
TEST(LimitTable, AgreesWithTheFullCheckForEveryShapeOfLimits) {
  const FieldLimits shapes[] = {{-20, -10, 50, 60}, {-kInf, -kInf, kInf, 60}, {-20, -kInf, kInf, kInf},
                                {-kInf, -10, 50, kInf}, {5, 5, 5, 5}, {-kInf, -kInf, 7, kInf}};
  const double values[] = {-1e308, -25, -20, -15, -10, 0, 5, 7, 50, 55, 60, 65, 1e308,
                           std::nan(""), kInf, -kInf};
  const BeaconType obc(1);
  const FieldIndex first = telemetry::fieldRange(obc).first;
  for (const FieldLimits& shape : shapes) {
    // One entry on the type's first field; the record repeats the value in every field, so only
    // that field is graded.
    const LimitTable table({FieldEntry{first, shape}});
    for (const double value : values) {
      std::vector<Finding> findings;
      const std::vector<double> record(static_cast<std::size_t>(telemetry::fieldRange(obc).size()), value);
      table.check(obc, record, findings);
      const Check full = checkValue(shape, value);
      SCOPED_TRACE(testing::Message() << shape.redLow << " " << shape.yellowLow << " " << shape.yellowHigh << " "
                                      << shape.redHigh << " value " << value);
      // A finding exists exactly when the full check grades the value above None.
      ASSERT_EQ(findings.size(), full.level == Level::None ? 0u : 1u);
      if (!findings.empty()) {
        EXPECT_EQ(findings[0].check.crossed, full.crossed);
      }
    }
  }
}

TEST(LimitsFile, IsReadOrRefusedWithAReason) {
  test_support::TempFolder folder;
  const std::string path = folder.path().string() + "/limits.ini";
  test_support::writeFile(path, "\xEF\xBB\xBFobc.temperatue_a = -20 -10 50 60\nobc.nothing = 1 2 3 4\n");
  const LimitsFile file = readLimitsFile(path);
  EXPECT_FALSE(file.error);
  EXPECT_EQ(file.limits.table.entries().size(), 1u);
  ASSERT_EQ(file.limits.problems.size(), 1u);
  // Problems from a file carry the file's path before the line number.
  EXPECT_EQ(file.limits.problems[0], path + ": line 2: no field is named \"obc.nothing\"; skipped");

  const LimitsFile missing = readLimitsFile(folder.path().string() + "/none.ini");
  ASSERT_TRUE(missing.error);
  // The error joins the path with the system's message for the failed open.
  EXPECT_EQ(*missing.error, folder.path().string() + "/none.ini could not be read: No such file or directory");

  // A directory is refused before any reading is tried.
  const LimitsFile aFolder = readLimitsFile(folder.path().string());
  ASSERT_TRUE(aFolder.error);
  EXPECT_NE(aFolder.error->find("not a regular file"), std::string::npos);

  const std::string fifo = folder.path().string() + "/fifo";
  // A FIFO is refused too; reading one could block with no writer.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_TRUE(readLimitsFile(fifo).error);
}

TEST(LimitsFile, TheExampleHasNoProblems) {
  // The relative path resolves against the test's working directory, so it must be run from where
  // examples/ lies.
  const LimitsFile file = readLimitsFile("examples/limits.ini");
  EXPECT_FALSE(file.error);
  // front() is only evaluated if problems is not empty.
  EXPECT_TRUE(file.limits.problems.empty()) << file.limits.problems.front();
  EXPECT_FALSE(file.limits.table.empty());
}

}  // namespace
}  // namespace vornal::limits

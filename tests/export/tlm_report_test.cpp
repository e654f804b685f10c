/*
 * Tests the TLM report: padRight, the 54-character title, section headings, the line layout of
 * tlmReportText, shownValuesAtPosition, which picks each field's value from a record of that
 * field's own type, and writeTlmReport. Reports are split with splitCrLf, so every line must end
 * in CR LF. Each section is a heading, a dash underline of the same length, one "caption : value
 * unit" line per field of its type and an empty line, and only types that have records get a
 * section.
 */
#include "export/tlm_report.h"

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "export_test_support.h"
#include "support/unprivileged.h"

namespace vornal::exports {
namespace {

using telemetry::RecordStore;
using test_support::addRecord;
using test_support::handOver;
using test_support::readFile;
using test_support::runUnprivileged;
using test_support::splitCrLf;
using test_support::resultTexts;
using test_support::TempFolder;
using test_support::writeFile;

// Spaces are added up to the width and longer text is returned whole; a zero or negative width
// leaves the text unchanged.
TEST(PadRight, PadsToTheWidthAndNeverCuts) {
  struct Case {
    std::string_view text;
    int width;
    std::string expected;
  };
  const Case cases[] = {
      {"Clock", 22, "Clock" + std::string(17, ' ')},
      {"Filesystem mounted", 22, "Filesystem mounted    "},
      {"", 3, "   "},
      {"exactly twenty-two chr", 22, "exactly twenty-two chr"},
      {"twenty-five characters..", 22, "twenty-five characters.."},
      {"abc", 0, "abc"},
      {"abc", -5, "abc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(padRight(c.text, c.width), c.expected) << '"' << c.text << "\" " << c.width;
  }
}

TEST(TlmReport, TitleLineIsTheProgramTitleAndACreditOf54Characters) {
  EXPECT_EQ(kReportTitle.size(), 54U);
  EXPECT_EQ(kReportTitle.substr(0, 29), "VORNAL-1 Telemetry Decoder   ");
}

TEST(TlmReport, SectionHeadings) {
  struct Case {
    telemetry::BeaconType type;
    const char* heading;
  };
  const Case cases[] = {
      {telemetry::BeaconType(1), "type 1 (OBC Beacon)"},          {telemetry::BeaconType(2), "type 2 (EPS Beacon)"},
      {telemetry::BeaconType(5), "type 5 (AX100 Beacon)"},        {telemetry::BeaconType(6), "type 6 (CAM Beacon)"},
      {telemetry::BeaconType(20), "type 20 (ADCS Beacon 0)"},     {telemetry::BeaconType(21), "type 21 (ADCS Sensor Beacon)"},
      {telemetry::BeaconType(22), "type 22 (ADCS Beacon 2)"},     {telemetry::BeaconType(23), "type 23 (ADCS Beacon 3)"},
      {telemetry::BeaconType(24), "type 24 (ADCS Beacon 4)"},     {telemetry::BeaconType(25), "type 25 (ADCS Beacon 5)"},
      {telemetry::BeaconType(26), "type 26 (ADCS Beacon 6)"},
  };
  for (const Case& c : cases) EXPECT_EQ(sectionHeading(c.type), c.heading);
}

// Expected count: 3 title lines, then type 1 with heading, underline, 11 fields and an empty line
// (14), and type 26 with 32 fields (35); 3 + 14 + 35 = 52. Position 1 shows each type's first
// record, so the second type-1 record's -4 never appears.
TEST(TlmReport, TypesOneAndTwentySixGiveFiftyTwoLines) {
  RecordStore store{vornal::telemetry::kRecordCapacity};
  auto obc = addRecord(store, 1);
  obc.values[1] = 23.5;
  obc.values[9] = 1700000000;
  addRecord(store, 1).values[1] = -4;
  addRecord(store, 26).values[332] = 0.5;

  const std::vector<std::string> lines =
      splitCrLf(tlmReportText(store, shownValuesAtPosition(store, 1, '.')));

  ASSERT_EQ(lines.size(), 52U);
  EXPECT_EQ(lines[0], kReportTitle);
  EXPECT_EQ(lines[1], std::string(54, '='));
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "type 1 (OBC Beacon)");
  EXPECT_EQ(lines[4], std::string(19, '-'));
  EXPECT_EQ(lines[5], "Power Flash           : 0 ");  // no unit: ends with the blank
  EXPECT_EQ(lines[6], "Temperatue A" + std::string(10, ' ') + ": 23.5 C");
  EXPECT_EQ(lines[14], "Clock                 : 1700000000 s");
  EXPECT_EQ(lines[15], "Ticks                 : 0 ");
  EXPECT_EQ(lines[16], "");
  EXPECT_EQ(lines[17], "type 26 (ADCS Beacon 6)");
  EXPECT_EQ(lines[18], std::string(23, '-'));
  EXPECT_EQ(lines[19], "SW Load Cont          : 0.5 ");
  EXPECT_EQ(lines[20], "Filesystem mounted    : 0 ");
  EXPECT_EQ(lines[50], "Wheel Curr #3         : 0 ");
  EXPECT_EQ(lines[51], "");
}

TEST(TlmReport, EveryTypeWithRecordsGivesAFullSection) {
  RecordStore store{vornal::telemetry::kRecordCapacity};
  for (const telemetry::BeaconType type : telemetry::kBeaconTypes) addRecord(store, type);

  const std::vector<std::string> lines =
      splitCrLf(tlmReportText(store, shownValuesAtPosition(store, 1, '.')));

  // 3 title lines, then heading, underline and empty line per type, and 364 fields.
  ASSERT_EQ(lines.size(), 3U + 11U * 3U + 364U);
  std::size_t next = 3;
  for (const telemetry::BeaconType type : telemetry::kBeaconTypes) {
    EXPECT_EQ(lines[next], sectionHeading(type));
    EXPECT_EQ(lines[next + 1], std::string(lines[next].size(), '-'));
    const auto fields = static_cast<std::size_t>(telemetry::fieldRange(type).size());
    for (std::size_t i = 0; i < fields; ++i) {
      // Every caption fits the 22 columns, so the colon always stands in column 23.
      EXPECT_EQ(lines[next + 2 + i].substr(22, 4), ": 0 ") << lines[next + 2 + i];
    }
    EXPECT_EQ(lines[next + 2 + fields], "") << type;
    next += fields + 3;
  }
}

// The texts in ShownValues are printed as they are, spaces and semicolons included, and the
// record's 23.5 is ignored. An empty text still leaves ": " before it and a space before the unit.
TEST(TlmReport, PrintsTheShownTextsAsGiven) {
  RecordStore store{vornal::telemetry::kRecordCapacity};
  addRecord(store, 1).values[1] = 23.5;
  ShownValues shown;  // all empty, as after the value boxes were blanked
  shown[2] = "  spaced ; text ";

  const std::vector<std::string> lines = splitCrLf(tlmReportText(store, shown));

  // Only the type-1 section appears, because the store has only type-1 records.
  ASSERT_EQ(lines.size(), 3U + 14U);
  EXPECT_EQ(lines[5], "Power Flash           :  ");
  EXPECT_EQ(lines[6], "Temperatue A          :  C");
  EXPECT_EQ(lines[7], "Temperatue B          :   spaced ; text  C");
}

// Positions count from 1 within each type: position 3 is type 1's third record. A type with fewer
// records, or none (field 363), shows "0", the decimal mark is the given character, and any
// position outside the range yields every field empty.
TEST(ShownValuesAtPosition, EachFieldShowsTheRecordOfItsOwnType) {
  RecordStore store{vornal::telemetry::kRecordCapacity};
  for (int i = 1; i <= 3; ++i) addRecord(store, 1).values[1] = i;
  for (int i = 1; i <= 12; ++i) addRecord(store, 2).values[14] = i + 0.5;

  const ShownValues atSeven = shownValuesAtPosition(store, 7, ',');
  EXPECT_EQ(atSeven[1], "0");  // type 1 has only three records
  EXPECT_EQ(atSeven[14], "7,5");
  EXPECT_EQ(atSeven[363], "0");
  EXPECT_EQ(shownValuesAtPosition(store, 3, '.')[1], "3");

  for (const int outside : {0, -1, 1001}) {
    const ShownValues none = shownValuesAtPosition(store, outside, '.');
    EXPECT_EQ(std::count(none.begin(), none.end(), std::string()), telemetry::kFieldCount)
        << outside;
  }
}

// The 3000-byte old report is replaced whole by just the three title lines. "pass.1.kss" becomes
// "pass.tlm" because the name is cut at its first dot.
TEST(WriteTlmReport, WithoutRecordsTheReportHasItsThreeTitleLines) {
  RecordStore store{vornal::telemetry::kRecordCapacity};
  TempFolder folder;
  writeFile(folder.file("pass.tlm"), std::string(3000, 'o'));

  const std::vector<std::string> texts =
      resultTexts({writeTlmReport(store, folder.file("pass.1.kss"), ShownValues{})});

  const auto report = readFile(folder.file("pass.tlm"));
  ASSERT_TRUE(report);
  EXPECT_EQ(*report, std::string(kReportTitle) + "\r\n" + std::string(54, '=') + "\r\n\r\n");
  EXPECT_EQ(texts, (std::vector<std::string>{folder.file("pass.tlm") + " has been written"}));
  EXPECT_EQ(folder.entries(), (std::set<std::string>{"pass.tlm"}));
}

// A directory at pass.tlm makes the write fail, and the failure text is returned as the result
// while the directory stays.
TEST(WriteTlmReport, AReportThatCannotBeWrittenIsReported) {
  RecordStore store{vornal::telemetry::kRecordCapacity};
  TempFolder folder;
  ASSERT_TRUE(std::filesystem::create_directory(folder.path() / "pass.tlm"));

  EXPECT_EQ(resultTexts({writeTlmReport(store, folder.file("pass.kss"), ShownValues{})}),
            (std::vector<std::string>{folder.file("pass.tlm") + " could not be written: Is a directory"}));
  EXPECT_EQ(folder.entries(), (std::set<std::string>{"pass.tlm"}));
}

// Same setup as the read-only folder test for the file writer: the report written as another user
// must fail with "Permission denied" and leave the earlier report untouched.
TEST(WriteTlmReport, ReadOnlyFolderKeepsTheEarlierReport) {
  RecordStore store{vornal::telemetry::kRecordCapacity};
  TempFolder folder;
  writeFile(folder.file("pass.tlm"), "earlier\r\n");
  ASSERT_TRUE(handOver(folder.path()));
  ASSERT_EQ(::chmod(folder.path().c_str(), 0555), 0);

  const auto run = runUnprivileged(folder.path(), [&] {
    return resultTexts({writeTlmReport(store, folder.file("pass.kss"), ShownValues{})});
  });
  if (run.unavailable) GTEST_SKIP() << *run.unavailable;

  EXPECT_EQ(readFile(folder.file("pass.tlm")), "earlier\r\n");
  EXPECT_EQ(run.lines, (std::vector<std::string>{
                           folder.file("pass.tlm") + " could not be written: Permission denied"}));
}

}  // namespace
}  // namespace vornal::exports

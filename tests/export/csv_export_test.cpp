/*
 * Tests for the CSV export, which writes one semicolon-terminated line per record with a time
 * column first and CRLF line ends, after a header line for the beacon type. The decimal separator
 * argument changes only the decimal mark inside numbers. csvText builds the whole text at once,
 * and writeCsvText streams the same text in pieces to a sink that can stop it. writeCsvFiles
 * writes one file per type that has records and returns one message per file.
 * CsvFilesWhileImporting builds the same files while the store is still being filled, and finish()
 * then hands them to writeFilesAtomically.
 */
#include "export/csv_export.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "export_test_support.h"
#include "telemetry/value_text.h"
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

// The expected header for type 1: "time" followed by its eleven field names, each entry closed by
// ';', ending in CRLF.
const std::string kObcHeader =
    "time;Power Flash;Temperatue A;Temperatue B;Curr GSSB #1;Curr GSSB #2;Curr Flash;"
    "Curr PWM;Boot Count;Boot Cause;Clock;Ticks;\r\n";

// A full list, written in pieces as the exports stream it: every line as
// csvTimeText and valueText give it, whichever piece boundary it straddles, and a
// sink that fails stops the text early.
TEST(WriteCsvText, PiecesOfAFullListJoinToTheLineByLineText) {
  RecordStore store{vornal::telemetry::kRecordCapacity};
  const telemetry::BeaconType type(20);
  // The store is still empty here, so the text is only the header line, and each record's expected
  // line is appended to it below.
  std::string expected = csvText(store, type, ',');  // the header alone
  const double samples[] = {0.0, -0.0, 23.5, -1e-5, 1.0 / 3, 1e15, -123456789012345.0, 6.02e23, 0.1F};
  for (int index = 0; index < vornal::telemetry::kRecordCapacity; ++index) {
    // Every seventh time is "=1;2\r", which has to be defused. The other times end in the digit
    // index % 10.
    const std::string time = index % 7 == 0 ? "=1;2\r" : "2024-05-01 12:00:0" + std::to_string(index % 10);
    auto record = addRecord(store, type, time);
    expected += csvTimeText(time) + ';';
    for (double& value : record.values.writer->values()) {
      // The sample is chosen by the value's position in the row plus the record index, so the
      // pattern shifts by one on each row, and it is scaled by index + 1. For example, index 2 at
      // position 1 takes samples[3] * 3 = -3e-5.
      value = samples[(&value - record.values.writer->values().data() + index) % std::size(samples)] * (index + 1);
      expected += telemetry::valueText(value, ',') + ';';
    }
    expected += "\r\n";
  }

  std::string joined;
  int pieces = 0;
  writeCsvText(store, type, ',', [&](std::string_view piece) {
    joined += piece;
    ++pieces;
    return true;
  });
  // A full store has to come out in more than one piece, so piece boundaries really fall inside
  // the text.
  EXPECT_GT(pieces, 1);
  EXPECT_EQ(joined, expected);
  EXPECT_EQ(csvText(store, type, ','), expected);

  int calls = 0;
  // The sink accepts the first piece and refuses the second, so writeCsvText must make no further
  // call after a sink returns false.
  writeCsvText(store, type, ',', [&calls](std::string_view) { return ++calls < 2; });
  EXPECT_EQ(calls, 2);
}

TEST(CsvText, GoldenObcFileInBothSeparators) {
  RecordStore store{vornal::telemetry::kRecordCapacity};
  // A record with no time gives a line that starts with an empty entry, the leading ';' seen in
  // the expected text.
  auto first = addRecord(store, 1);  // decoded before any timestamp frame
  first.values[0] = 1;
  first.values[1] = 23.5;
  first.values[2] = -0.5;
  // The float 0.1F widened to double prints as 0.100000001490116, not 0.1, at the precision
  // valueText uses.
  first.values[3] = static_cast<double>(0.1F);
  first.values[4] = 300;
  auto second = addRecord(store, 1, "2024-05-01 12:00:00");
  second.values[1] = -12.25;
  // Index 10 is the last field of type 1, so 123456 is the last entry on the line.
  second.values[10] = 123456;
  // A value of another type's range is never exported with type 1.
  second.values[11] = 99;

  struct Case {
    char separator;
    std::string expected;
  };
  const Case cases[] = {
      {'.', kObcHeader + ";1;23.5;-0.5;0.100000001490116;300;0;0;0;0;0;0;\r\n"
                         "2024-05-01 12:00:00;0;-12.25;0;0;0;0;0;0;0;0;123456;\r\n"},
      {',', kObcHeader + ";1;23,5;-0,5;0,100000001490116;300;0;0;0;0;0;0;\r\n"
                         "2024-05-01 12:00:00;0;-12,25;0;0;0;0;0;0;0;0;123456;\r\n"},
  };
  // Both cases share the same entry separator ';'. Only the decimal mark differs, so '.' and ','
  // give the same number of entries.
  for (const Case& c : cases) EXPECT_EQ(csvText(store, telemetry::BeaconType(1), c.separator), c.expected) << c.separator;
}

TEST(CsvText, TimestampBytesAreWrittenBackUnchanged) {
  RecordStore store{vornal::telemetry::kRecordCapacity};
  // The length is given explicitly as 10 bytes. Bytes outside ASCII and a control byte other than
  // CR, LF, NUL or ';' must come through csvText untouched.
  const std::string raw("\xB0\xE9\x7F 12:00\x01", 10);
  addRecord(store, 2, raw);

  const std::string text = csvText(store, telemetry::BeaconType(2), '.');
  const std::vector<std::string> lines = splitCrLf(text);
  ASSERT_EQ(lines.size(), 2U);
  // The time entry is compared byte for byte, together with the ';' that closes it.
  EXPECT_EQ(lines[1].substr(0, raw.size() + 1), raw + ";");
}

// Reception times come from the received frames: bytes that would end the entry
// or the row become blanks, and a text a spreadsheet would run as a formula is
// marked as text. Only in the time column, and only then.
TEST(CsvText, TimeTextsThatWouldBreakTheRowOrRunAsAFormulaAreDefused) {
  struct Case {
    std::string raw;
    std::string entry;
  };
  const Case cases[] = {
      {"2024-05-01 12:00:00", "2024-05-01 12:00:00"},
      {"", ""},
      {"12;00", "12 00"},
      {"12\r\n00", "12  00"},
      {std::string("12\0" "00", 5), "12 00"},
      {"=HYPERLINK(\"x\")", "'=HYPERLINK(\"x\")"},
      {"+1", "'+1"},
      {"-1;2", "'-1 2"},
      {"@SUM(A1)", "'@SUM(A1)"},
      {"\t=1+1", "'\t=1+1"},
      {"\r=1+1", "' =1+1"},
      {"\r\n-1", "'  -1"},
      {"1=1", "1=1"},  // only a leading sign starts a formula
  };
  // Each case is checked both directly through csvTimeText and inside a full exported line. The
  // 2.5 shows that the value entries after the time stay unchanged.
  for (const Case& c : cases) {
    EXPECT_EQ(csvTimeText(c.raw), c.entry) << c.raw;
    RecordStore store{vornal::telemetry::kRecordCapacity};
    addRecord(store, 1, c.raw).values[1] = 2.5;
    const std::vector<std::string> lines = splitCrLf(csvText(store, telemetry::BeaconType(1), '.'));
    ASSERT_EQ(lines.size(), 2U) << c.raw;
    // Cases starting with "\r" show that the formula check looks at the raw first byte before the
    // CR or LF becomes a blank.
    EXPECT_EQ(lines[1], c.entry + ";0;2.5;0;0;0;0;0;0;0;0;0;") << c.raw;
  }
}

TEST(CsvText, EveryTypeHasOneEntryPerFieldPlusTimeOnEveryLine) {
  RecordStore store{vornal::telemetry::kRecordCapacity};
  for (const telemetry::BeaconType type : telemetry::kBeaconTypes) {
    addRecord(store, type, "2024-05-01 12:00:00");
    addRecord(store, type);
  }
  for (const telemetry::BeaconType type : telemetry::kBeaconTypes) {
    const std::vector<std::string> lines = splitCrLf(csvText(store, type, ','));
    ASSERT_EQ(lines.size(), 3U) << type;
    // One entry for each field of the type, plus one for the time column, and each entry is closed
    // by a ';'.
    const auto entries = static_cast<std::size_t>(telemetry::fieldRange(type).size() + 1);
    for (const std::string& line : lines) {
      EXPECT_EQ(static_cast<std::size_t>(std::count(line.begin(), line.end(), ';')), entries)
          << type << ": " << line;
      EXPECT_EQ(line.back(), ';') << type;
    }
    EXPECT_EQ(lines[0].rfind("time;", 0), 0U) << type;
    EXPECT_EQ(lines[2].front(), ';') << type;
  }
}

class WriteCsvFiles : public ::testing::Test {
 protected:
  // The store of the usual example: three type-1 and two type-26 records.
  void SetUp() override {
    // Three type-1 rows, each with its index in the second field, so that the OBC file has a
    // header plus 3 lines.
    for (int i = 1; i <= 3; ++i) {
      addRecord(store_, 1, "2024-05-01 12:00:0" + std::to_string(i)).values[1] = i;
    }
    for (int i = 1; i <= 2; ++i) {
      // Type 26 stores its values at store-wide indices, and 363 lies in its field range.
      addRecord(store_, 26, "2024-05-01 12:01:0" + std::to_string(i)).values[363] = 0.25 * i;
    }
  }

  RecordStore store_{vornal::telemetry::kRecordCapacity};
  TempFolder folder_;
};

// The file names come from the input path. "pass.kss" gives pass_obc.csv for type 1 and
// pass_adcs6.csv for type 26. No eps records exist, so the pass_eps.csv left by an earlier run
// must be neither overwritten nor removed.
TEST_F(WriteCsvFiles, OneFilePerTypeWithRecordsAndOldFilesOfOtherTypesStay) {
  writeFile(folder_.file("pass_eps.csv"), "from an earlier run\r\n");
  const std::string input = folder_.file("pass.kss");

  const std::vector<std::string> texts = resultTexts(writeCsvFiles(store_, input, '.'));

  EXPECT_EQ(folder_.entries(),
            (std::set<std::string>{"pass_obc.csv", "pass_adcs6.csv", "pass_eps.csv"}));
  const auto obc = readFile(folder_.file("pass_obc.csv"));
  const auto adcs6 = readFile(folder_.file("pass_adcs6.csv"));
  ASSERT_TRUE(obc && adcs6);
  EXPECT_EQ(*obc, csvText(store_, telemetry::BeaconType(1), '.'));
  EXPECT_EQ(splitCrLf(*obc).size(), 4U);
  EXPECT_EQ(splitCrLf(*adcs6).size(), 3U);
  // The last ADCS6 row holds the second type-26 record's time, which shows that rows keep the
  // order in which records were added.
  EXPECT_EQ(splitCrLf(*adcs6)[2].substr(0, 20), "2024-05-01 12:01:02;");
  EXPECT_EQ(readFile(folder_.file("pass_eps.csv")), "from an earlier run\r\n");
  EXPECT_EQ(texts, (std::vector<std::string>{
                        folder_.file("pass_obc.csv") + " has been written",
                        folder_.file("pass_adcs6.csv") + " has been written"}));
}

// Running again over existing files must replace them with the same bytes and leave no other
// entries, such as temporary files, in the folder.
TEST_F(WriteCsvFiles, SecondRunGivesIdenticalFiles) {
  const std::string input = folder_.file("pass.kss");
  ASSERT_EQ(resultTexts(writeCsvFiles(store_, input, ',')).size(), 2U);
  const auto firstObc = readFile(folder_.file("pass_obc.csv"));
  const auto firstAdcs6 = readFile(folder_.file("pass_adcs6.csv"));

  ASSERT_EQ(resultTexts(writeCsvFiles(store_, input, ',')).size(), 2U);

  EXPECT_EQ(readFile(folder_.file("pass_obc.csv")), firstObc);
  EXPECT_EQ(readFile(folder_.file("pass_adcs6.csv")), firstAdcs6);
  EXPECT_EQ(folder_.entries(), (std::set<std::string>{"pass_obc.csv", "pass_adcs6.csv"}));
}

// With no records of any type, no file is made and no message is returned.
TEST(WriteCsvFilesEmptyStore, WritesNothingAndSaysNothing) {
  RecordStore store{vornal::telemetry::kRecordCapacity};
  TempFolder folder;
  EXPECT_TRUE(writeCsvFiles(store, folder.file("pass.kss"), '.').empty());
  EXPECT_TRUE(folder.entries().empty());
}

// A directory in the way makes only that file fail, with the system's error text in the message.
// The file for the other type is still written in full.
TEST_F(WriteCsvFiles, AFileThatCannotBeWrittenIsReportedAndTheOthersAreWritten) {
  // A folder standing where the type-1 file belongs.
  ASSERT_TRUE(std::filesystem::create_directory(folder_.path() / "pass_obc.csv"));

  EXPECT_EQ(resultTexts(writeCsvFiles(store_, folder_.file("pass.kss"), '.')),
            (std::vector<std::string>{
                folder_.file("pass_obc.csv") + " could not be written: Is a directory",
                folder_.file("pass_adcs6.csv") + " has been written"}));
  EXPECT_EQ(readFile(folder_.file("pass_adcs6.csv")), csvText(store_, telemetry::BeaconType(26), '.'));
  EXPECT_EQ(folder_.entries(), (std::set<std::string>{"pass_obc.csv", "pass_adcs6.csv"}));
}

// Permission mode 0555 lets the folder be read but not written, so no file can be created or
// replaced in it.
TEST_F(WriteCsvFiles, ReadOnlyFolderKeepsEarlierFiles) {
  writeFile(folder_.file("pass_obc.csv"), "earlier\r\n");
  ASSERT_TRUE(handOver(folder_.path()));
  ASSERT_EQ(::chmod(folder_.path().c_str(), 0555), 0);

  const auto run = runUnprivileged(folder_.path(), [&] {
    return resultTexts(writeCsvFiles(store_, folder_.file("pass.kss"), '.'));
  });
  // The writes must run through runUnprivileged. When it reports that it cannot run, the test is
  // skipped rather than failed.
  if (run.unavailable) GTEST_SKIP() << *run.unavailable;

  // The failed write must leave the earlier content exactly as it was and create nothing beside
  // it.
  EXPECT_EQ(readFile(folder_.file("pass_obc.csv")), "earlier\r\n");
  EXPECT_EQ(folder_.entries(), (std::set<std::string>{"pass_obc.csv"}));
  EXPECT_EQ(run.lines,
            (std::vector<std::string>{
                folder_.file("pass_obc.csv") + " could not be written: Permission denied",
                folder_.file("pass_adcs6.csv") + " could not be written: Permission denied"}));
}

// Filled on this thread while the files are made on another: the same files
// in the same order as made afterwards, a failure named in its place, nothing
// left behind. Reception times longer than a record holds take the store's
// shared overflow list (and a line longer than the room kept for one).
TEST(CsvFilesWhileImporting, FilesMadeWhileTheStoreFillsAreThoseMadeAfterIt) {
  TempFolder folder;
  // The directory blocks type 2's file, which is expected to fail below as pass_eps.csv.
  ASSERT_TRUE(std::filesystem::create_directory(folder.path() / "pass_eps.csv"));
  RecordStore store{vornal::telemetry::kRecordCapacity};
  const auto& types = telemetry::kBeaconTypes;
  std::vector<std::string> texts;
  {
    CsvFilesWhileImporting files(store, folder.file("pass.kss"), ',', {});
    for (int index = 0; index < 4000; ++index) {
      // Every type but the last, unevenly; the first one runs past its capacity.
      const auto slot = static_cast<std::size_t>(index % 3 == 0 ? 0 : index % (types.size() - 1));
      // Every 61st record gets a time of 40000 + index 'x' bytes, far longer than a record holds
      // inline.
      const std::string time = index % 61 == 0 ? std::string(40000 + index, 'x')
                                               : "2024-05-01 12:" + std::to_string(index);
      const std::optional<telemetry::RecordWriter> record = store.appendRecord(types[slot]);
      // appendRecord gives no writer once a type is full, and that record is simply skipped.
      if (!record) continue;
      record->setRxTimestamp(time);
      for (double& value : record->values()) value = index + 0.5 * static_cast<double>(&value - record->values().data());
      // Short pauses every 500 records let the export thread catch up and read the store while it
      // is still part-filled.
      if (index % 500 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // finish() ends the background work and returns the file contents, which are only then written
    // to disk.
    texts = resultTexts(writeFilesAtomically(files.finish()));
  }

  std::vector<std::string> expected;
  // The blocking directory stays among the folder's entries, and each file that was written is
  // added to this set.
  std::set<std::string> names{"pass_eps.csv"};
  for (const telemetry::BeaconType type : types) {
    if (store.recordCount(type) == 0) continue;
    const std::string path = csvFileName(folder.file("pass.kss"), type);
    if (type == telemetry::BeaconType(2)) {
      expected.push_back(path + " could not be written: Is a directory");
      continue;
    }
    expected.push_back(writtenMessage(path));
    names.insert(path.substr(path.rfind('/') + 1));
    // Each file made during the fill must equal the text exported from the final store.
    EXPECT_EQ(readFile(path), csvText(store, type, ',')) << type;
  }
  EXPECT_EQ(store.recordCount(types[0]), vornal::telemetry::kRecordCapacity);
  EXPECT_EQ(store.recordCount(types.back()), 0);
  EXPECT_EQ(texts, expected);
  EXPECT_EQ(folder.entries(), names);
}

// Dropping the object without calling finish() must leave no file, even though the background work
// had 20 ms to make some.
TEST(CsvFilesWhileImporting, DroppedBeforeTheEndLeavesNothing) {
  TempFolder folder;
  RecordStore store{vornal::telemetry::kRecordCapacity};
  {
    CsvFilesWhileImporting files(store, folder.file("pass.kss"), '.', {});
    for (int index = 0; index < 500; ++index) addRecord(store, 1, "2024-05-01 12:00:00").values[1] = index;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(folder.entries().empty());
}

}  // namespace
}  // namespace vornal::exports

/*
 * Tests the readers of frame text and the format detection that chooses between them and KISS. One
 * form is network-export lines of a time, a bar and frame hex; the other is receiver hex dumps
 * with a length header and 16-byte rows. Helpers rebuild a generated KISS pass in each text form,
 * so whole passes can be compared through the importer's log, the CSV exports and the report.
 * Further tests feed inputs through readFrameChunks in chunks of many sizes and expect the result
 * of one whole read. Others check how skipped lines, overlong lines, inputs without frames and
 * read failures are reported.
 */
#include "input/text_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "export/csv_export.h"
#include "export/tlm_report.h"
#include "input/kiss_codec.h"
#include "telemetry/record_store.h"
#include "support/gr_satellites_print.h"
#include "tools/pass_generator.h"

namespace vornal::input {
namespace {

using telemetry::BeaconType;
using telemetry::RecordStore;

// The span points into the string's own storage with no copy, so the string must outlive it.
std::span<const std::uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Each byte is printed as two hex digits into a 3-char cell, which holds the two digits and the
// terminating NUL; lower picks the digit case.
std::string hexOf(std::span<const std::uint8_t> bytes, bool lower = false) {
  std::string hex;
  for (std::uint8_t byte : bytes) {
    char cell[3];
    std::snprintf(cell, sizeof cell, lower ? "%02x" : "%02X", byte);
    hex += cell;
  }
  return hex;
}

// One import session over a fresh store.
struct Session {
  // Declared before the importer, which is constructed with a reference to this store.
  RecordStore store{telemetry::kRecordCapacity};
  KissImporter importer{store};
};

// An OBC beacon of 24 data bytes (type at data byte 4), dumped as the log shows
// it with the command byte in front.
const std::string kObcHex = "0000000001" + std::string(38, 'A');
// 25 entries, each followed by a space, the last one included. They are the command byte 00, then
// the four zero bytes and type 01 of kObcHex, then its 19 bytes of AA. The log's length field
// reads 024: the 24 data bytes without the command byte.
const std::string kObcDump = [] {
  std::string dump = "00 00 00 00 00 01 ";
  for (int i = 0; i < 19; ++i) dump += "AA ";
  return dump;
}();

TEST(SatnogsText, EachLineTable) {
  struct Case {
    const char* name;
    std::string text;
    std::string log;  // what the line adds to the debug log
    std::size_t skipped;
  };
  // 600 data bytes: five header bytes with type 0x63 (99) as the fifth, then 595 bytes of 5A. The
  // expected dump stops after 513 entries, the command byte and the first 512 data bytes, while
  // the length field still says 600.
  const std::string longHex = "0000000063" + hexOf(std::vector<std::uint8_t>(595, 0x5A));
  std::string longDump = "00 00 00 00 00 63 ";
  for (int i = 6; i <= 512; ++i) longDump += "5A ";
  // Comment and blank lines add nothing and count as no skip. A line is skipped for bad hex, an
  // odd digit count, no digits, a missing separator or a time the calendar lacks (month 13, 31
  // February or April, 29 February outside a leap year, hour 24, no seconds).
  const std::vector<Case> cases = {
      {"good, LF", "2026-04-17 13:52:08|" + kObcHex + "\n", "2026-04-17 13:52:08 | 024 | " + kObcDump + "\r\n", 0},
      {"good, CR LF", "2026-04-17 13:52:08|" + kObcHex + "\r\n",
       "2026-04-17 13:52:08 | 024 | " + kObcDump + "\r\n", 0},
      {"lower-case hex, no line end", "2026-04-17 13:52:08|0000000001" + std::string(38, 'a'),
       "2026-04-17 13:52:08 | 024 | " + kObcDump + "\r\n", 0},
      {"600-byte frame keeps its length", "2026-04-17 13:52:08|" + longHex + "\n",
       "2026-04-17 13:52:08 | 600 | " + longDump + "\r\n", 0},
      {"comment", "# 2026-04-17 13:52:08|" + kObcHex + "\n", "", 0},
      {"blank", "  \r\n", "", 0},
      {"bad hex", "2026-04-17 13:52:08|00000000G1\n", "", 1},
      {"odd number of digits", "2026-04-17 13:52:08|000000000\n", "", 1},
      {"no digits", "2026-04-17 13:52:08|\n", "", 1},
      {"month 13", "2026-13-17 13:52:08|" + kObcHex + "\n", "", 1},
      {"31 February", "2026-02-31 10:00:00|" + kObcHex + "\n", "", 1},
      {"31 April", "2026-04-31 10:00:00|" + kObcHex + "\n", "", 1},
      {"29 February of a common year", "2026-02-29 10:00:00|" + kObcHex + "\n", "", 1},
      {"29 February of a leap year", "2024-02-29 10:00:00|" + kObcHex + "\n",
       "2024-02-29 10:00:00 | 024 | " + kObcDump + "\r\n", 0},
      {"hour 24", "2026-04-17 24:00:00|" + kObcHex + "\n", "", 1},
      {"time without seconds", "2026-04-17 13:52|" + kObcHex + "\n", "", 1},
      {"no separator", "2026-04-17 13:52:08 " + kObcHex + "\n", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session session;
    // A sentinel reception time: any case whose line adds no log entry must leave it as it was.
    session.importer.setRxTimestamp("before");
    const SkippedLines skipped = readSatnogsText(bytesOf(c.text), session.importer);
    EXPECT_EQ(session.importer.debugLog(), c.log);
    EXPECT_EQ(skipped.count, c.skipped);
    EXPECT_EQ(skipped.firstLine, c.skipped == 0 ? 0u : 1u);
    // A skipped line leaves the reception time alone.
    if (c.log.empty()) {
      EXPECT_EQ(session.importer.rxTimestamp(), "before");
    }
  }
}

TEST(SatnogsText, SkippedLinesAreCountedAndNamed) {
  const std::string text = "# export\n\n2026-04-17 13:52:08|" + kObcHex + "\nbad\n2026-04-17 13:52:09|" +
                           kObcHex + "\n2026-04-17 13:52:10|0\n";
  Session session;
  const SkippedLines skipped = readSatnogsText(bytesOf(text), session.importer);
  EXPECT_EQ(session.store.recordCount(BeaconType(1)), 2);
  EXPECT_EQ(session.importer.rxTimestamp(), "2026-04-17 13:52:09");
  EXPECT_EQ(skipped.count, 2u);
  EXPECT_EQ(skipped.firstLine, 4u);
  EXPECT_EQ(skippedLinesMessage("f.txt", skipped), "f.txt: 2 lines skipped, the first at line 4");
  // The message has a singular form for one skip, and no skip gives no message at all.
  EXPECT_EQ(skippedLinesMessage("f.txt", {1, 9, {}}), "f.txt: 1 line skipped, at line 9");
  EXPECT_EQ(skippedLinesMessage("f.txt", {}), std::nullopt);

  // A time the calendar does not have is named as the reason.
  Session other;
  const SkippedLines impossible =
      readSatnogsText(bytesOf("2026-04-17 13:52:08|" + kObcHex + "\n2026-02-31 10:00:00|" + kObcHex + "\n"),
                      other.importer);
  EXPECT_EQ(other.store.recordCount(BeaconType(1)), 1);
  EXPECT_EQ(skippedLinesMessage("f.txt", impossible),
            "f.txt: 1 line skipped, at line 2 (2026-02-31 10:00:00 is no time of the calendar)");
}

// The frame of kObcHex as the receiver prints it.
const std::string kObcRows =
    "0000: 00 00 00 00 01 aa aa aa aa aa aa aa aa aa aa aa\n"
    "0010: aa aa aa aa aa aa aa aa\n";

TEST(HexdumpText, FramesTable) {
  struct Case {
    const char* name;
    std::string text;
    int records;
    std::size_t skipped;
    std::size_t firstLine;
  };
  // The banner and star lines that a verbose PDU print puts around each frame.
  const std::string banner = "***** VERBOSE PDU DEBUG PRINT ******\n()\n";
  const std::string stars = "************************************\n";
  // firstLine is where the fault shows. It is the row with the wrong offset (3) or the header
  // whose length the rows fall short of (1). It is the row that runs past the header's length (3),
  // a 17-byte row (2), a row before any header (1), or the header itself when unreadable or zero.
  const std::vector<Case> cases = {
      {"bare header", "pdu_length = 24\n" + kObcRows, 1, 0, 0},
      {"with banner and contents line",
       banner + "pdu length =         24 bytes\npdu vector contents = \n" + kObcRows + stars, 1, 0, 0},
      {"CR LF", "pdu_length = 24\r\n0000: 00 00 00 00 01 aa aa aa aa aa aa aa aa aa aa aa\r\n"
                "0010: aa aa aa aa aa aa aa aa\r\n",
       1, 0, 0},
      {"two frames, other output between", "pdu_length = 24\n" + kObcRows + "demod: lock\n\npdu_length = 24\n" + kObcRows,
       2, 0, 0},
      {"row with another offset", "pdu_length = 24\n0000: 00 00 00 00 01 aa aa aa aa aa aa aa aa aa aa aa\n"
                                  "0011: aa aa aa aa aa aa aa aa\n",
       0, 1, 3},
      {"fewer bytes than the header", "pdu_length = 25\n" + kObcRows, 0, 1, 1},
      {"more bytes than the header", "pdu_length = 23\n" + kObcRows, 0, 1, 3},
      {"17 bytes in a row", "pdu_length = 17\n0000: 00 00 00 00 01 aa aa aa aa aa aa aa aa aa aa aa aa\n", 0, 1, 2},
      {"bad hex in a row", "pdu_length = 2\n0000: 0g 00\n", 0, 1, 2},
      {"row outside a frame", "0000: 00 00 00 00 01\n", 0, 1, 1},
      {"unreadable header", "pdu_length = many\n", 0, 1, 1},
      {"empty frame", "pdu_length = 0\n" + stars, 0, 1, 1},
      {"other text is passed over", banner + "# note\nnothing here\n" + stars, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session session;
    const SkippedLines skipped = readHexdumpText(bytesOf(c.text), session.importer);
    EXPECT_EQ(session.store.recordCount(BeaconType(1)), c.records);
    EXPECT_EQ(skipped.count, c.skipped);
    EXPECT_EQ(skipped.firstLine, c.firstLine);
  }
}

TEST(HexdumpText, FrameWithoutTimeKeepsTheReceptionTime) {
  Session session;
  session.importer.setRxTimestamp("2026-04-17 13:52:08");
  // A hex dump carries no time of its own, so the log line takes the reception time set
  // beforehand.
  readHexdumpText(bytesOf("pdu_length = 24\n" + kObcRows), session.importer);
  EXPECT_EQ(session.importer.debugLog(), "2026-04-17 13:52:08 | 024 | " + kObcDump + "\r\n");
}

// Log lines of a receiver that belong to no form, a little over 64 KiB of them.
const std::string kLogPastTheWindow = [] {
  std::string text;
  while (text.size() <= kDetectionWindow) text += "gr::log :info: flowgraph running\n";
  return text;
}();

TEST(TextFormat, DetectedByTheFirstFrameLine) {
  struct Case {
    std::string text;
    InputFormat format;
  };
  const std::string fend(1, '\xC0');
  // Lines are read until one has the shape of a frame line of some form, even one with an
  // impossible time; a line holding a FEND byte counts as KISS. With no such line, the first line
  // that is neither blank nor a comment decides, and none at all gives KISS. A frame line past
  // kDetectionWindow is never seen.
  const std::vector<Case> cases = {
      {"# comment\n\n2026-04-17 13:52:08|00\n", InputFormat::Satnogs},
      // Its shape makes it a network export; its time is then skipped with the reason.
      {"2026-02-31 10:00:00|00\n", InputFormat::Satnogs},
      {"pdu length =  48 bytes\n", InputFormat::Hexdump},
      {"\n***** VERBOSE PDU DEBUG PRINT ******\n", InputFormat::Hexdump},
      {std::string("\xC0\x00\x01\xC0", 4), InputFormat::Kiss},
      {"", InputFormat::Kiss},
      // Lines of no form are passed over until a frame line decides.
      {"hello\n2026-04-17 13:52:08|00\n", InputFormat::Satnogs},
      {"message_debug :info: The `print_pdu` port is deprecated and will be removed; forwarding to `print`.\n"
       "***** VERBOSE PDU DEBUG PRINT ******\n()\npdu length =         43 bytes\n",
       InputFormat::Hexdump},
      {"gnuradio 3.10\nunits: none\npdu length =         43 bytes\n", InputFormat::Hexdump},
      {"starting\r\n2026-04-17 13:52:08|0000000001AA\r\n", InputFormat::Satnogs},
      {"ok\n" + fend + "\x00\x01" + fend + "\n2026-04-17 13:52:08|00\n", InputFormat::Kiss},
      {"2026-04-17 13:52:08|00\n" + fend + "\x00\x01" + fend, InputFormat::Satnogs},
      {"ok\n2026-04-17 13:52:08|00", InputFormat::Satnogs},  // the last line without its end
      // No frame line: the first line that is neither blank nor a comment.
      {"pdu length = many\nsomething\n", InputFormat::Hexdump},
      {"hello\nworld\n", InputFormat::Kiss},
      // Only the first 64 KiB are looked at.
      {kLogPastTheWindow + "2026-04-17 13:52:08|00\n", InputFormat::Kiss},
      {"pdu length = many\n" + kLogPastTheWindow + "2026-04-17 13:52:08|00\n", InputFormat::Hexdump},
  };
  // Only the first 200 characters go into a failure message, as some inputs are longer than the
  // detection window.
  for (const Case& c : cases) EXPECT_EQ(detectFormat(bytesOf(c.text)), c.format) << c.text.substr(0, 200);
  EXPECT_EQ(parseInputFormat("satnogs"), InputFormat::Satnogs);
  EXPECT_EQ(parseInputFormat("hexdump"), InputFormat::Hexdump);
  EXPECT_EQ(parseInputFormat("kiss"), InputFormat::Kiss);
  // Names are matched case-sensitively.
  EXPECT_EQ(parseInputFormat("KISS"), std::nullopt);
}

// The frames of a KISS pass, unescaped, each with the reception text in force.
struct PassFrame {
  std::string time;
  std::vector<std::uint8_t> data;  // the frame without its command byte
};
// Each piece between FENDs is unescaped into a buffer of the piece's own size, enough since
// unescaping never lengthens. A timestamp frame sets the time given to every following data frame,
// and frames before the first timestamp get an empty time.
std::vector<PassFrame> framesOf(const std::vector<std::uint8_t>& kiss) {
  std::vector<PassFrame> frames;
  std::string time;
  for (auto piece : cutAtFend(kiss)) {
    if (piece.empty()) continue;
    std::vector<std::uint8_t> room(piece.size());
    const UnescapedFrame frame = unescape(piece, room);
    const std::vector<std::uint8_t> bytes(frame.bytes.begin(), frame.bytes.end());
    if (bytes[0] == kTimestampCommand) {
      time.assign(bytes.begin() + 1, bytes.end());
    } else {
      frames.push_back({time, std::vector<std::uint8_t>(bytes.begin() + 1, bytes.end())});
    }
  }
  return frames;
}

std::string satnogsTextOf(const std::vector<PassFrame>& frames) {
  // The opening comment line and the CR LF ends check that both are passed over. lower flips
  // before each frame, so the first frame is written in lower case, the next in upper, and so on.
  std::string text = "# exported frames\r\n";
  bool lower = false;
  for (const PassFrame& frame : frames) {
    lower = !lower;  // both cases of hex digits
    text += frame.time + "|" + hexOf(frame.data, lower) + "\r\n";
  }
  return text;
}

std::string hexdumpTextOf(const std::vector<PassFrame>& frames) {
  std::string text;
  bool banner = false;
  for (const PassFrame& frame : frames) {
    // Odd frames get the banner with the spaced 'pdu length = N bytes' header, even frames the
    // bare 'pdu_length = N' header and a 'contents =' line, so both header styles are read in one
    // pass. Rows hold 16 bytes behind a four-digit hex offset: 24 bytes give rows 0000 and 0010.
    if ((banner = !banner)) {
      text += "***** VERBOSE PDU DEBUG PRINT ******\n()\npdu length = " + std::to_string(frame.data.size()) +
              " bytes\npdu vector contents = \n";
    } else {
      text += "pdu_length = " + std::to_string(frame.data.size()) + "\ncontents = \n";
    }
    for (std::size_t row = 0; row < frame.data.size(); row += 16) {
      char offset[24];
      std::snprintf(offset, sizeof offset, "%04zx:", row);
      text += offset;
      for (std::size_t i = row; i < std::min(row + 16, frame.data.size()); ++i) {
        char cell[4];
        std::snprintf(cell, sizeof cell, " %02x", frame.data[i]);
        text += cell;
      }
      text += '\n';
    }
    text += "************************************\n";
  }
  return text;
}

// Everything an import gives: the log, every CSV file and the report.
std::string outputsOf(std::span<const std::uint8_t> bytes) {
  Session session;
  const SkippedLines skipped = readFrameBytes(bytes, session.importer);
  EXPECT_EQ(skipped.count, 0u);
  std::string outputs = session.importer.debugLog();
  for (BeaconType type : telemetry::kBeaconTypes) outputs += exports::csvText(session.store, type, ',');
  outputs += exports::tlmReportText(session.store, exports::shownValuesAtPosition(session.store, 7, ','));
  return outputs;
}

TEST(TextFrames, SamePassAsKissAndAsTextGivesTheSameOutputs) {
  struct Case {
    const char* name;
    int timestampEvery;
    std::string (*toText)(const std::vector<PassFrame>&);
  };
  // Past the store's 1000 records per type, so the limit is crossed in both.
  for (const Case& c : {Case{"network export", 1, satnogsTextOf}, Case{"hex dump", 0, hexdumpTextOf}}) {
    SCOPED_TRACE(c.name);
    tools::PassOptions options;
    options.countPerType = 1003;
    options.timestampEvery = c.timestampEvery;
    const std::vector<std::uint8_t> kiss = tools::generatePass(options);
    const std::string text = c.toText(framesOf(kiss));
    const std::string fromKiss = outputsOf(kiss);
    EXPECT_EQ(outputsOf(bytesOf(text)), fromKiss);
    // Guards against two equally empty outputs passing the comparison above.
    EXPECT_GT(fromKiss.size(), 1000000u);  // the whole pass, not an empty import
  }
}

TEST(TextFrames, InputInChunksGivesWhatTheWholeInputGives) {
  // The format is decided as soon as the line that decides it is complete, or
  // earlier when no more of it could change the answer; whatever the chunks,
  // the import must be that of the whole input.
  tools::PassOptions options;
  options.countPerType = 3;
  options.timestampEvery = 1;
  const std::vector<std::uint8_t> kiss = tools::generatePass(options);
  const std::string kissText(kiss.begin(), kiss.end());
  const std::vector<PassFrame> frames = framesOf(kiss);
  const std::string satnogs = satnogsTextOf(frames);
  const std::string hexdump = hexdumpTextOf(frames);
  // Several inputs keep the format open across many bytes: a long comment, a banner that names PDU
  // late, a time line whose hex turns bad, hex that runs into binary KISS bytes, and text past the
  // detection window.
  const std::vector<std::pair<const char*, std::string>> inputs = {
      {"KISS pass", kissText},
      {"network export", satnogs},
      {"hex dump", hexdump},
      {"network export after blanks and a long comment", " \t\r\n#" + std::string(300, 'c') + "\n" + satnogs},
      {"hex dump header after blanks", "   \tpdu length = 3 bytes\n0000: 00 01 02\n"},
      {"banner that names PDU late", "*" + std::string(100, '*') + " PDU\n" + hexdump},
      {"stars without PDU, then a network line", "*****\n" + satnogs},
      {"a time that turns into garbage", "2026-04-17 13:52:08|00zz\n" + satnogs + kissText},
      {"hex digits that end in a binary byte", "2026-04-17 13:52:08|00" + kissText},
      {"pdu that is no header", "pdu lengthy\n" + kissText},
      {"p then binary", "p" + kissText},
      {"no line end at all", std::string(5000, '\0')},
      {"a network line without its line end", "2026-04-17 13:52:08|000102030405"},
      {"empty", ""},
      {"gr-satellites print", test_support::grSatellitesHexdump(kiss)},
      {"log lines past the detection window, then frame lines", kLogPastTheWindow + satnogs},
      {"log lines, then a FEND in an unfinished line", "started\n\n  log" + kissText},
  };
  for (const auto& input : inputs) {
    // Plain names: clang before 16 cannot capture a structured binding in a lambda.
    const char* const name = input.first;
    const std::string& text = input.second;
    Session whole;
    // The whole-input read is the reference for every chunk size, including one chunk bigger than
    // the input.
    const SkippedLines wholeSkipped = readFrameBytes(bytesOf(text), whole.importer);
    for (const std::size_t size : {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{19},
                                   std::size_t{20}, std::size_t{333}, text.size() + 1}) {
      Session chunked;
      std::size_t at = 0;
      std::vector<std::uint8_t> buffer;
      // Each call copies the next count bytes into the same vector and pads it to the chunk size
      // with 0xEE, while the span covers only count bytes. A reader that looked past the span, or
      // kept a view into an earlier chunk, would see padding or overwritten data. Once the text is
      // used up, count is 0 and the chunk is empty; every callback in this file marks the end that
      // way.
      const FrameFileResult result = readFrameChunks(
          [&](std::span<const std::uint8_t>& chunk) -> std::optional<std::string> {
            // A fresh copy each time, as a reader that reuses its buffer gives.
            const std::size_t count = std::min(size, text.size() - at);
            buffer.assign(text.begin() + static_cast<std::ptrdiff_t>(at),
                          text.begin() + static_cast<std::ptrdiff_t>(at + count));
            buffer.resize(size, 0xEE);
            chunk = std::span<const std::uint8_t>(buffer.data(), count);
            at += count;
            return std::nullopt;
          },
          chunked.importer);
      EXPECT_EQ(result.error, std::nullopt);
      EXPECT_EQ(result.skipped.count, wholeSkipped.count) << name << ", chunks of " << size;
      EXPECT_EQ(result.skipped.firstLine, wholeSkipped.firstLine) << name << ", chunks of " << size;
      EXPECT_EQ(chunked.importer.debugLog(), whole.importer.debugLog()) << name << ", chunks of " << size;
      for (BeaconType type : telemetry::kBeaconTypes) {
        EXPECT_EQ(chunked.store.recordCount(type), whole.store.recordCount(type)) << name << ", chunks of " << size;
      }
    }
  }
}

TEST(TextFrames, GrSatellitesPrintGivesTheRecordsOfItsKissFile) {
  // The print holds no reception time; everything else of every record is
  // that of the KISS file it was printed from.
  tools::PassOptions options;
  options.countPerType = 12;
  const std::vector<std::uint8_t> kiss = tools::generatePass(options);
  const std::string print = test_support::grSatellitesHexdump(kiss);
  Session fromKiss;
  fromKiss.importer.readKissBytes(kiss);
  Session fromPrint;
  const SkippedLines skipped = readFrameBytes(bytesOf(print), fromPrint.importer);
  EXPECT_EQ(skipped.count, 0u);
  for (BeaconType type : telemetry::kBeaconTypes) {
    SCOPED_TRACE(type.number);
    ASSERT_EQ(fromPrint.store.recordCount(type), options.countPerType);
    ASSERT_EQ(fromPrint.store.recordCount(type), fromKiss.store.recordCount(type));
    // Records are compared by position, so the print must keep the order of the KISS file.
    for (int i = 0; i < options.countPerType; ++i) {
      const auto printed = fromPrint.store.recordAt(type, telemetry::RecordPosition(i + 1));
      const auto original = fromKiss.store.recordAt(type, telemetry::RecordPosition(i + 1));
      ASSERT_TRUE(printed && original);
      EXPECT_EQ(printed->obcTime(), original->obcTime());
      EXPECT_EQ(printed->rxTimestamp(), "");
      EXPECT_TRUE(std::ranges::equal(printed->values(), original->values()));
    }
  }
}

TEST(TextFrames, AnInputWithoutFramesIsNamedWithItsFormat) {
  std::vector<std::uint8_t> timestampsOnly;
  // A KISS input holding one timestamp frame and no data frame.
  tools::appendKissFrame(timestampsOnly, tools::encodeTimestampFrame("2026-04-17 13:52:08"));
  std::vector<std::uint8_t> unknownType;
  // A data frame whose type byte, the sixth, is 99.
  tools::appendKissFrame(unknownType, std::vector<std::uint8_t>{0, 1, 2, 3, 4, 99, 6, 7});
  const auto text = [](const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); };
  struct Case {
    const char* name;
    std::string input;
    std::optional<InputFormat> format;
    std::optional<std::string> message;
  };
  // A message comes only when bytes were read and none of them formed a frame. Timestamp frames
  // and a beacon of an unknown type count as frames, and empty input gives no message. A forced
  // format is named in the message, otherwise the detected one.
  const std::vector<Case> cases = {
      {"empty", "", std::nullopt, std::nullopt},
      {"text of no frame", "hello\nworld\n", std::nullopt, "pass.txt: no frames found (read as kiss)"},
      {"broken hex dump", "pdu length = 4 bytes\n0000: 01 02\n", std::nullopt,
       "pass.txt: no frames found (read as hexdump)"},
      {"network export of bad lines", "2026-04-17 13:52:08|0\n", InputFormat::Satnogs,
       "pass.txt: no frames found (read as satnogs)"},
      {"KISS read as a hex dump", text(tools::generatePass({})), InputFormat::Hexdump,
       "pass.txt: no frames found (read as hexdump)"},
      {"only empty KISS pieces", "\xC0\xC0\xC0", std::nullopt, "pass.txt: no frames found (read as kiss)"},
      {"timestamp frames only", text(timestampsOnly), std::nullopt, std::nullopt},
      {"a beacon of an unknown type", text(unknownType), std::nullopt, std::nullopt},
      {"a KISS pass", text(tools::generatePass({})), std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session session;
    bool given = false;
    const FrameFileResult result = readFrameChunks(
        [&](std::span<const std::uint8_t>& chunk) -> std::optional<std::string> {
          // The first call gives the whole input and every later call an empty chunk.
          chunk = given ? std::span<const std::uint8_t>() : bytesOf(c.input);
          given = true;
          return std::nullopt;
        },
        session.importer, c.format);
    EXPECT_EQ(noFramesMessage("pass.txt", result), c.message);
  }
  // A file that could not be read is named by its error alone.
  FrameFileResult failed;
  failed.error = "pass.txt could not be read: Input/output error";
  failed.bytes = 10;
  EXPECT_EQ(noFramesMessage("pass.txt", failed), std::nullopt);
}

TEST(TextFrames, ALineLongerThanAnyFrameIsSkippedUnread) {
  // Longer than the 1 MiB a line may hold, in the shape of a valid line of
  // each form: read whole or in pieces, it is one skipped line and the frames
  // around it are read.
  const std::string huge(std::size_t{1} << 21, '0');
  const std::string satnogs = "2026-04-17 13:52:08|" + kObcHex + "\n2026-04-17 13:52:09|" + huge + "\n" +
                              "2026-04-17 13:52:10|" + kObcHex;
  const std::string hexdump = "pdu_length = 24\n" + kObcRows + huge + "\npdu_length = 24\n" + kObcRows;
  struct Case {
    const char* name;
    InputFormat format;
    const std::string& text;
    std::size_t skippedLine;
  };
  for (const Case& c : {Case{"network export", InputFormat::Satnogs, satnogs, 2},
                        Case{"hex dump", InputFormat::Hexdump, hexdump, 4}}) {
    // 4096-byte chunks make the long line span many chunks; the other size delivers the text in
    // one.
    for (const std::size_t size : {std::size_t{4096}, c.text.size()}) {
      SCOPED_TRACE(std::string(c.name) + ", chunks of " + std::to_string(size));
      Session session;
      std::size_t at = 0;
      const FrameFileResult result = readFrameChunks(
          [&](std::span<const std::uint8_t>& chunk) -> std::optional<std::string> {
            const std::size_t count = std::min(size, c.text.size() - at);
            chunk = bytesOf(c.text).subspan(at, count);
            at += count;
            return std::nullopt;
          },
          session.importer, c.format);
      EXPECT_EQ(result.skipped.count, 1u);
      EXPECT_EQ(result.skipped.firstLine, c.skippedLine);
      EXPECT_EQ(session.store.recordCount(BeaconType(1)), 2);
    }
  }
}

TEST(TextFrames, AReadFailureIsGivenAndKeepsTheFramesBeforeIt) {
  tools::PassOptions options;
  options.countPerType = 2;
  const std::vector<std::uint8_t> kiss = tools::generatePass(options);
  Session whole;
  whole.importer.readKissBytes(kiss);

  Session failing;
  int calls = 0;
  const FrameFileResult result = readFrameChunks(
      [&](std::span<const std::uint8_t>& chunk) -> std::optional<std::string> {
        // The first call hands over the whole pass and the second fails. The log must match a full
        // import of those bytes, so nothing read before the failure is lost.
        if (++calls > 1) return std::string("pass.kss could not be read: Input/output error");
        chunk = kiss;
        return std::nullopt;
      },
      failing.importer);
  EXPECT_EQ(result.error, "pass.kss could not be read: Input/output error");
  EXPECT_EQ(failing.importer.debugLog(), whole.importer.debugLog());
}

}  // namespace
}  // namespace vornal::input

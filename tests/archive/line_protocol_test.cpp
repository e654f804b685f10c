// The archive's line-protocol export read back by a parser written from the
// InfluxDB line-protocol reference: every line the export writes must parse,
// and parse to the names, values and instant it was made from.
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "archive/archive.h"
#include "archive/archive_io.h"
#include "archive/schema.h"
#include "cli/archive_command.h"
#include "support/kiss_frames.h"
#include "support/temp_files.h"
#include "telemetry/beacon_definitions.h"

namespace {

namespace fs = std::filesystem;
using vornal::archive::ArchivedRecord;
using vornal::archive::InfluxOmission;
using vornal::telemetry::BeaconType;
using vornal::test_support::readFile;
using vornal::test_support::TempFolder;
using vornal::test_support::writeFile;

// ---------------------------------------------------------------------------
// A line-protocol parser after the reference's rules:
//   measurement[,tag_key=tag_value...] field_key=field_value[,...] [timestamp]\n
// - measurement: comma and space are escaped; tag keys, tag values and field
//   keys: comma, equals sign and space; a string field value is in double
//   quotes, with double quote and backslash escaped. Two backslashes read as
//   one; a backslash before any other character is itself.
// - No element holds a line break or another control character; tag keys,
//   tag values and field keys are not empty, and tag and field keys do not
//   begin with "_" (the namespace InfluxDB keeps for itself); a line that
//   begins with "#" is a comment, so no measurement does.
// - Field values: a float ([-]digits[.digits][e[+-]digits]), an integer
//   ([-]digits "i"), an unsigned integer (digits "u"), a boolean or a string.
// - The timestamp: a signed 64-bit count of nanoseconds.

struct Point {
  std::string measurement;
  std::vector<std::pair<std::string, std::string>> tags;
  std::vector<std::pair<std::string, std::variant<double, std::string>>> fields;
  std::optional<std::int64_t> timestamp;
};

class LineParser {
 public:
  explicit LineParser(std::string_view line) : text_(line) {}

  // The point, or the first rule the line breaks.
  std::variant<Point, std::string> parse() {
    if (text_.empty() || text_.back() != '\n') return "the line does not end with a line break";
    text_.remove_suffix(1);
    for (const char c : text_) {
      if (isControl(c)) return "a control character in the line";
    }
    Point point;
    if (!text_.empty() && text_.front() == '#') return "the line is a comment";
    point.measurement = element(", ");
    if (point.measurement.empty()) return "no measurement";
    while (peek() == ',') {
      ++at_;
      std::string key = element(",= ");
      if (key.empty() || key.front() == '_') return "a bad tag key \"" + key + "\"";
      if (peek() != '=') return "no \"=\" after tag key " + key;
      ++at_;
      std::string value = element(",= ");
      if (value.empty()) return "an empty tag value";
      point.tags.emplace_back(std::move(key), std::move(value));
    }
    if (peek() != ' ') return "no space before the fields";
    ++at_;
    do {
      if (peek() == ',') ++at_;
      std::string key = element(",= ");
      if (key.empty() || key.front() == '_') return "a bad field key \"" + key + "\"";
      if (peek() != '=') return "no \"=\" after field key " + key;
      ++at_;
      std::variant<double, std::string> value;
      if (peek() == '"') {
        ++at_;
        std::string text;
        for (;;) {
          if (at_ >= text_.size()) return "an unterminated string field";
          const char c = text_[at_++];
          if (c == '"') break;
          if (c == '\\' && at_ < text_.size() && (text_[at_] == '"' || text_[at_] == '\\')) {
            text += text_[at_++];
          } else {
            text += c;
          }
        }
        value = std::move(text);
      } else {
        const std::size_t end = std::min(text_.find_first_of(", ", at_), text_.size());
        const std::string number(text_.substr(at_, end - at_));
        at_ = end;
        const auto parsed = parseFloat(number);
        if (!parsed) return "a bad field value \"" + number + "\"";
        value = *parsed;
      }
      point.fields.emplace_back(std::move(key), std::move(value));
    } while (peek() == ',');
    if (peek() == ' ') {
      ++at_;
      const std::string digits(text_.substr(at_));
      at_ = text_.size();
      if (digits.empty() || digits.find_first_not_of("-0123456789") != std::string::npos ||
          digits.find('-', 1) != std::string::npos) {
        return "a bad timestamp \"" + digits + "\"";
      }
      errno = 0;
      const long long value = std::strtoll(digits.c_str(), nullptr, 10);
      if (errno == ERANGE) return "a timestamp beyond 64 bits: " + digits;
      point.timestamp = value;
    }
    if (at_ != text_.size()) return "left over: \"" + std::string(text_.substr(at_)) + "\"";
    return point;
  }

 private:
  static bool isControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }

  // Up to the first separator that is not escaped.
  std::string element(std::string_view separators) {
    std::string out;
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (separators.find(c) != std::string_view::npos) break;
      if (c == '\\' && at_ + 1 < text_.size() &&
          (text_[at_ + 1] == '\\' || separators.find(text_[at_ + 1]) != std::string_view::npos)) {
        out += text_[at_ + 1];
        at_ += 2;
        continue;
      }
      out += c;
      ++at_;
    }
    return out;
  }

  // [-]digits[.[digits]][e[+-]digits] or [-].digits[e...], the whole text.
  static std::optional<double> parseFloat(const std::string& text) {
    std::size_t i = 0;
    if (i < text.size() && text[i] == '-') ++i;
    const auto digits = [&] {
      const std::size_t start = i;
      while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
      return i - start;
    };
    const std::size_t whole = digits();
    std::size_t fraction = 0;
    if (i < text.size() && text[i] == '.') {
      ++i;
      fraction = digits();
    }
    if (whole == 0 && fraction == 0) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
      ++i;
      if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
      if (digits() == 0) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
    return std::strtod(text.c_str(), nullptr);
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

std::variant<Point, std::string> parseLine(std::string_view line) { return LineParser(line).parse(); }

// Every line of a file parses; the points in order.
std::vector<Point> parseLines(const std::string& text) {
  std::vector<Point> points;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string_view line = std::string_view(text).substr(start, end == std::string::npos ? end : end - start + 1);
    auto parsed = parseLine(line);
    if (auto* error = std::get_if<std::string>(&parsed)) {
      ADD_FAILURE() << *error << " in: " << line;
    } else {
      points.push_back(std::get<Point>(std::move(parsed)));
    }
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return points;
}

// The parser itself refuses what the rules refuse: it would pass nothing else.
TEST(LineProtocolParser, RefusesLinesThatBreakTheRules) {
  const char* bad[] = {
      "m,station=a\\ f=1 1\n",      // the escaped space swallows the separator
      "m,station=a\\ f=1\n",
      "m f=1 1",                     // no line break
      "#m f=1 1\n",                  // a comment
      "m,_t=a f=1 1\n",              // a reserved key
      "m,t= f=1 1\n",                // an empty tag value
      "m f=\"a\" 99999999999999999999\n",
      "m f=1.2.3 1\n",
      "m f=\"a\nb\" 1\n",
  };
  for (const char* line : bad) EXPECT_TRUE(std::holds_alternative<std::string>(parseLine(line))) << line;
  const auto good = parseLine("m\\ 1,t\\,k=a\\\\,u=v f\\=x=\"q\\\"\\\\\",g=-1.5e+3 -12\n");
  ASSERT_TRUE(std::holds_alternative<Point>(good)) << std::get<std::string>(good);
  const Point& point = std::get<Point>(good);
  EXPECT_EQ(point.measurement, "m 1");
  EXPECT_EQ(point.tags, (std::vector<std::pair<std::string, std::string>>{{"t,k", "a\\"}, {"u", "v"}}));
  ASSERT_EQ(point.fields.size(), 2U);
  EXPECT_EQ(point.fields[0].first, "f=x");
  EXPECT_EQ(std::get<std::string>(point.fields[0].second), "q\"\\");
  EXPECT_EQ(std::get<double>(point.fields[1].second), -1500.0);
  EXPECT_EQ(point.timestamp, -12);
}

// ---------------------------------------------------------------------------

ArchivedRecord recordOf(BeaconType type, std::string station, std::optional<std::int64_t> instant) {
  ArchivedRecord record;
  record.station = std::move(station);
  record.rxInstant = instant;
  record.record.rxTimestamp = "2026-04-17 13:52:08";
  record.record.obcTime = "2026-04-17 13:50:00";
  const std::size_t count = vornal::archive::valueColumns(type).size();
  for (std::size_t i = 0; i < count; ++i) record.record.values.push_back(0.5 * static_cast<double>(i) - 3.0);
  return record;
}

// A station name reads back as it was, whatever it holds; so does every
// field of every type, under its column name.
TEST(InfluxLine, EveryNameAndValueReadsBackAsItWas) {
  const std::string stations[] = {
      "plain",     "ends\\",   "\\",          "\\\\",       "a\\,b",     "a b,c=d", "x\\ y",
      "\\ lead",   "=",        "\"quoted\"",  "#hash",      "\xC3\xBCml", "trail ",  "a\\=b\\",
  };
  for (const BeaconType type : vornal::telemetry::kBeaconTypes) {
    const std::vector<std::string>& columns = vornal::archive::valueColumns(type);
    for (const std::string& station : stations) {
      const ArchivedRecord record = recordOf(type, station, 1776433928);
      const auto line = vornal::archive::influxLine(type, columns, record);
      ASSERT_TRUE(line) << station;
      auto parsed = parseLine(*line);
      ASSERT_TRUE(std::holds_alternative<Point>(parsed)) << std::get<std::string>(parsed) << " in: " << *line;
      const Point& point = std::get<Point>(parsed);
      EXPECT_EQ(point.measurement, vornal::telemetry::beaconName(type));
      EXPECT_EQ(point.tags, (std::vector<std::pair<std::string, std::string>>{{"station", station}})) << *line;
      ASSERT_EQ(point.fields.size(), columns.size() + 1) << *line;
      EXPECT_EQ(point.fields[0].first, "obc_time");
      EXPECT_EQ(std::get<std::string>(point.fields[0].second), record.record.obcTime);
      for (std::size_t i = 0; i < columns.size(); ++i) {
        EXPECT_EQ(point.fields[i + 1].first, columns[i]);
        EXPECT_EQ(std::get<double>(point.fields[i + 1].second), record.record.values[i]) << columns[i];
      }
      EXPECT_EQ(point.timestamp, std::int64_t{1776433928} * 1000000000);
    }
  }
}

// Only what a signed 64-bit count of nanoseconds holds is written; an empty
// station is no empty tag, and a station with a line break no broken line.
TEST(InfluxLine, InstantsOutsideTheNanosecondRangeAndUnwritableStationsAreLeftOut) {
  struct Case {
    std::string station;
    std::optional<std::int64_t> instant;
    InfluxOmission omission;
    std::optional<std::int64_t> timestamp;
  };
  const Case cases[] = {
      {"st", std::nullopt, InfluxOmission::kNoTime, std::nullopt},
      {"st", -9223372037, InfluxOmission::kTimeOutOfRange, std::nullopt},  // 1677-09-21 00:12:43
      {"st", -9223372036, InfluxOmission::kNone, std::int64_t{-9223372036} * 1000000000},
      {"st", 9223372036, InfluxOmission::kNone, std::int64_t{9223372036} * 1000000000},
      {"st", 9223372037, InfluxOmission::kTimeOutOfRange, std::nullopt},  // 2262-04-11 23:47:17
      {"st", -62135596800, InfluxOmission::kTimeOutOfRange, std::nullopt},  // 0001-01-01
      {"st", 253402300799, InfluxOmission::kTimeOutOfRange, std::nullopt},  // 9999-12-31 23:59:59
      {"st", 0, InfluxOmission::kNone, 0},
      {"", 5, InfluxOmission::kNone, 5000000000},
      {"a\nb", 5, InfluxOmission::kStationNotText, std::nullopt},
      {"tab\t", 5, InfluxOmission::kStationNotText, std::nullopt},
  };
  const BeaconType type(1);
  for (const Case& c : cases) {
    std::string out = "earlier\n";
    EXPECT_EQ(vornal::archive::appendInfluxLine(out, type, vornal::archive::valueColumns(type),
                                                recordOf(type, c.station, c.instant)),
              c.omission)
        << c.station << " " << c.instant.value_or(0);
    if (c.omission != InfluxOmission::kNone) {
      EXPECT_EQ(out, "earlier\n");
      continue;
    }
    const std::vector<Point> points = parseLines(out.substr(8));
    ASSERT_EQ(points.size(), 1U);
    EXPECT_EQ(points[0].timestamp, c.timestamp);
    EXPECT_EQ(points[0].tags.empty(), c.station.empty());
  }
}

// The command: an archive whose receptions carry a station name ending in a
// backslash and times outside the range gives a file whose every line
// parses, and the receptions left out are counted on standard error.
TEST(InfluxExport, EveryLineOfTheFileParsesAndWhatIsLeftOutIsCounted) {
  TempFolder folder;
  const std::string archive = folder.file("archive.sqlite");
  // The station network's text export: a time, then the frame after its command
  // byte. Each station gets frames of its own (the export counts a frame once).
  const auto frameHex = [](int type, std::uint8_t salt) {
    vornal::test_support::Bytes frame = vornal::test_support::dataFrame(type, 120);
    frame[30] = salt;
    std::string hex;
    for (std::size_t i = 1; i < frame.size(); ++i) hex += vornal::input::byteToHex(frame[i]);
    return hex;
  };
  std::ostringstream out;
  std::ostringstream err;
  const auto runCommand = [&](const std::vector<std::string>& args) {
    out.str("");
    err.str("");
    const std::vector<std::string_view> views(args.begin(), args.end());
    return vornal::cli::runArchiveCommand(views, '.', out, err);
  };
  std::uint8_t salt = 1;
  for (const std::string station : {"dish\\", "dish 2,east=1"}) {
    writeFile(folder.path() / "pass.txt",
              "2026-04-17 13:52:08|" + frameHex(1, salt) + "\n" + "1600-01-01 00:00:00|" + frameHex(2, salt) + "\n" +
                  "2300-01-01 00:00:00|" + frameHex(5, salt) + "\n" + "2262-04-11 23:47:16|" + frameHex(6, salt) +
                  "\n");
    ++salt;
    ASSERT_EQ(runCommand({"ingest", "--archive", archive, "--station", station, folder.file("pass.txt")}), 0)
        << err.str();
  }
  ASSERT_EQ(runCommand({"export", "--archive", archive, "--format", "influx", "--out", folder.file("lp")}), 0)
      << err.str();
  const std::string path = folder.file("lp/archive.lp");
  EXPECT_EQ(err.str(), "vornal-archive: " + path +
                           ": 4 receptions left out: their reception time lies outside 1677-09-21 00:12:44 to "
                           "2262-04-11 23:47:16 UTC, the nanoseconds line protocol can carry\n");
  const std::vector<Point> points = parseLines(readFile(path).value_or(""));
  ASSERT_EQ(points.size(), 4U);
  std::vector<std::string> seen;
  for (const Point& point : points) {
    ASSERT_EQ(point.tags.size(), 1U);
    seen.push_back(point.measurement + "|" + point.tags[0].second + "|" + std::to_string(point.timestamp.value_or(-1)));
  }
  std::sort(seen.begin(), seen.end());
  const std::string obc(vornal::telemetry::beaconName(BeaconType(1)));
  const std::string cam(vornal::telemetry::beaconName(BeaconType(6)));
  std::vector<std::string> expected = {
      obc + "|dish\\|1776433928000000000",     obc + "|dish 2,east=1|1776433928000000000",
      cam + "|dish\\|9223372036000000000",     cam + "|dish 2,east=1|9223372036000000000",
  };
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(seen, expected);
}

}  // namespace

/*
 * Checks FrameBuffer, the fixed 513-byte store that beacon decoders read fields from, and the UTC
 * text conversion from utc_time. Reader tests place field bytes at offset 17 inside a filler frame
 * and call each reader through a member pointer. They cover signedness, byte order, float bit
 * patterns, and offsets partly or wholly outside the buffer. Load tests check that a new frame
 * overwrites only its own bytes and length. The time tests compare unixTimeToText with gmtime over
 * the unsigned 32-bit range and check that parseUtcTime reads back what was written and rejects
 * dates the calendar lacks.
 */
#include "telemetry/frame_buffer.h"
#include "telemetry/utc_time.h"

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <array>
#include <cmath>
#include <optional>
#include <cstdint>
#include <ctime>
#include <numbers>
#include <string>
#include <vector>

namespace vornal::telemetry {
namespace {

using Reader = double (FrameBuffer::*)(int) const;

struct NamedReader {
  const char* name;
  Reader read;
};

// Every reader paired with its name, so a failure message says which one returned a nonzero
// result.
constexpr NamedReader kReaders[] = {
    {"readU8", &FrameBuffer::readU8},           {"readS8", &FrameBuffer::readS8},
    {"readU16BE", &FrameBuffer::readU16BE},     {"readS16BE", &FrameBuffer::readS16BE},
    {"readU16LE", &FrameBuffer::readU16LE},     {"readS16LE", &FrameBuffer::readS16LE},
    {"readU32BE", &FrameBuffer::readU32BE},     {"readU64BE", &FrameBuffer::readU64BE},
    {"readFloatBE", &FrameBuffer::readFloatBE}, {"readDoubleBE", &FrameBuffer::readDoubleBE},
};

// A frame of 0xEE filler with the field's bytes at offset 17, where beacon fields
// start: neighbours that leak into a reader change its result.
FrameBuffer bufferWithField(const std::vector<std::uint8_t>& field, int offset = 17) {
  // The 200 bytes of 0xEE around the field make a reader that takes one byte too many pick up EE,
  // which changes its result.
  std::vector<std::uint8_t> frame(200, 0xEE);
  std::copy(field.begin(), field.end(), frame.begin() + offset);
  FrameBuffer buffer;
  buffer.load(frame);
  return buffer;
}

TEST(FrameBufferReaders, DecodeFieldBytes) {
  const struct {
    const char* label;
    Reader read;
    std::vector<std::uint8_t> bytes;
    double expected;
  } cases[] = {
      {"U8 FF", &FrameBuffer::readU8, {0xFF}, 255},
      {"S8 7F", &FrameBuffer::readS8, {0x7F}, 127},
      {"S8 80", &FrameBuffer::readS8, {0x80}, -128},
      {"S8 FF", &FrameBuffer::readS8, {0xFF}, -1},
      {"U16BE 1234", &FrameBuffer::readU16BE, {0x12, 0x34}, 4660},
      {"U16LE 1234", &FrameBuffer::readU16LE, {0x12, 0x34}, 13330},
      {"S16BE FF38", &FrameBuffer::readS16BE, {0xFF, 0x38}, -200},
      {"S16LE 38FF", &FrameBuffer::readS16LE, {0x38, 0xFF}, -200},
      {"U16BE FF38", &FrameBuffer::readU16BE, {0xFF, 0x38}, 65336},
      {"U16LE 38FF", &FrameBuffer::readU16LE, {0x38, 0xFF}, 65336},
      {"S16BE 7FFF", &FrameBuffer::readS16BE, {0x7F, 0xFF}, 32767},
      {"S16BE 8000", &FrameBuffer::readS16BE, {0x80, 0x00}, -32768},
      {"S16LE FF7F", &FrameBuffer::readS16LE, {0xFF, 0x7F}, 32767},
      {"U32BE FFFFFFFF", &FrameBuffer::readU32BE, {0xFF, 0xFF, 0xFF, 0xFF}, 4294967295.0},
      {"U32BE 0000012C", &FrameBuffer::readU32BE, {0x00, 0x00, 0x01, 0x2C}, 300},
      {"U32BE 12345678", &FrameBuffer::readU32BE, {0x12, 0x34, 0x56, 0x78}, 305419896},
      {"U64BE 2^24", &FrameBuffer::readU64BE, {0, 0, 0, 0, 0x01, 0, 0, 0}, 16777216.0},
      {"U64BE 2^56", &FrameBuffer::readU64BE, {0x01, 0, 0, 0, 0, 0, 0, 0}, 72057594037927936.0},
      {"U64BE 01..08", &FrameBuffer::readU64BE, {1, 2, 3, 4, 5, 6, 7, 8}, 72623859790382856.0},
      {"U64BE all FF", &FrameBuffer::readU64BE, std::vector<std::uint8_t>(8, 0xFF), 18446744073709551616.0},
      {"Float 1.0", &FrameBuffer::readFloatBE, {0x3F, 0x80, 0x00, 0x00}, 1.0},
      {"Float -20.5", &FrameBuffer::readFloatBE, {0xC1, 0xA4, 0x00, 0x00}, -20.5},
      {"Float 0.1", &FrameBuffer::readFloatBE, {0x3D, 0xCC, 0xCC, 0xCD}, 0.10000000149011612},
      {"Float +inf", &FrameBuffer::readFloatBE, {0x7F, 0x80, 0x00, 0x00}, HUGE_VAL},
      {"Double pi", &FrameBuffer::readDoubleBE, {0x40, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18}, std::numbers::pi},
      {"Double -inf", &FrameBuffer::readDoubleBE, {0xFF, 0xF0, 0, 0, 0, 0, 0, 0}, -HUGE_VAL},
  };
  // U64BE of all FF expects 2^64 because 2^64 - 1 has no exact double and rounds up to it.
  for (const auto& c : cases) {
    const FrameBuffer buffer = bufferWithField(c.bytes);
    // Member pointer calls let one table cover every reader at the same offset 17.
    EXPECT_EQ((buffer.*c.read)(17), c.expected) << c.label;
  }
}

TEST(FrameBufferReaders, FloatingPointBitPatternsPassThrough) {
  // A sign-only float pattern must keep its negative sign, and a float NaN must stay NaN after
  // widening.
  const FrameBuffer negativeZero = bufferWithField({0x80, 0x00, 0x00, 0x00});
  EXPECT_TRUE(std::signbit(negativeZero.readFloatBE(17)));

  const FrameBuffer floatNan = bufferWithField({0x7F, 0xC0, 0x12, 0x34});
  EXPECT_TRUE(std::isnan(floatNan.readFloatBE(17)));

  // Two NaN patterns, the smallest subnormal and -0.0 must all come back bit for bit.
  const std::uint64_t patterns[] = {0x7FF0000000000001, 0xFFF8DEADBEEF0001, 0x0000000000000001,
                                    0x8000000000000000};
  for (std::uint64_t pattern : patterns) {
    std::vector<std::uint8_t> bytes;
    // Splits the pattern into bytes, most significant first, matching the big-endian reader.
    for (int shift = 56; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(pattern >> shift));
    const FrameBuffer buffer = bufferWithField(bytes);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(buffer.readDoubleBE(17)), pattern) << std::hex << pattern;
  }
}

TEST(FrameBufferReaders, UnsignedNeverNegativeSignedFollowsTopBit) {
  FrameBuffer buffer;
  for (int top : {0x00, 0x7F, 0x80, 0xFF}) {
    const std::uint8_t frame[] = {static_cast<std::uint8_t>(top), 0x01, 0x01, 0x01, 0x01, 0x01,
                                  0x01, 0x01};
    buffer.load(frame);
    SCOPED_TRACE(top);
    EXPECT_GE(buffer.readU16BE(0), 0);
    EXPECT_GE(buffer.readU32BE(0), 0);
    EXPECT_GE(buffer.readU64BE(0), 0);
    EXPECT_EQ(buffer.readS16BE(0) < 0, top >= 0x80);
    EXPECT_EQ(buffer.readS8(0) < 0, top >= 0x80);
    // The high byte is 01, so S16LE gives 0x0100 + top, for example 256 + 255 = 511 for top FF,
    // and is never negative.
    EXPECT_EQ(buffer.readS16LE(0), 0x0100 + top);  // the low byte never carries the sign
  }
}

// Bytes beyond either end of the buffer read as 0; the in-range part of a field
// that straddles an end still counts.
TEST(FrameBufferReaders, OffsetsOutsideTheBufferReadZero) {
  FrameBuffer buffer;
  // Every stored byte is FF, so any in-range byte a reader touches shows up as nonzero.
  for (std::size_t i = 0; i < FrameBuffer::kSize; ++i) buffer.setByte(i, 0xFF);

  // Whole fields before the start or past the end, including offsets where adding the width would
  // overflow int, must read as +0.0.
  for (int offset : {-100, -8, FrameBuffer::kSize, 10000, INT_MAX, INT_MAX - 1, INT_MAX - 7,
                     INT_MIN, INT_MIN + 1}) {
    for (const NamedReader& reader : kReaders) {
      const double value = (buffer.*reader.read)(offset);
      EXPECT_EQ(value, 0.0) << reader.name << " at " << offset;
      EXPECT_FALSE(std::signbit(value)) << reader.name << " at " << offset;
    }
  }

  // Only the in-range bytes count: U16BE at 512 is FF then 00, giving 65280; at -1 it is 00 then
  // FF, giving 255; U32BE at 510 is FF FF FF 00, giving 4294967040; U64BE at -7 is seven zeros
  // then FF.
  const struct {
    const char* label;
    Reader read;
    int offset;
    double expected;
  } straddling[] = {
      {"U16BE at 512", &FrameBuffer::readU16BE, 512, 65280},
      {"U16LE at 512", &FrameBuffer::readU16LE, 512, 255},
      {"S16BE at 512", &FrameBuffer::readS16BE, 512, -256},
      {"U16BE at -1", &FrameBuffer::readU16BE, -1, 255},
      {"S16BE at -1", &FrameBuffer::readS16BE, -1, 255},
      {"U32BE at 510", &FrameBuffer::readU32BE, 510, 4294967040.0},
      {"U32BE at -2", &FrameBuffer::readU32BE, -2, 65535},
      {"U64BE at -7", &FrameBuffer::readU64BE, -7, 255},
      {"U8 at 512", &FrameBuffer::readU8, 512, 255},
  };
  for (const auto& c : straddling) EXPECT_EQ((buffer.*c.read)(c.offset), c.expected) << c.label;
}

TEST(FrameBuffer, ShortFrameKeepsBytesOfAnEarlierLongerOne) {
  // Loading 40 bytes after 150 sets the length to 40 but leaves bytes 40..149 as the longer frame
  // wrote them; byte 150 was never written.
  FrameBuffer buffer;
  std::vector<std::uint8_t> longFrame(150);
  for (std::size_t i = 0; i < longFrame.size(); ++i) longFrame[i] = static_cast<std::uint8_t>(i * 7 + 1);
  buffer.load(longFrame);
  buffer.load(std::vector<std::uint8_t>(40, 0x00));

  EXPECT_EQ(buffer.lastIndex(), 39u);
  EXPECT_EQ(buffer.storedFrame().size(), 40u);
  EXPECT_EQ(buffer.readU8(39), 0);
  EXPECT_EQ(buffer.readU8(100), longFrame[100]);
  // Reads byte 39, which is 00, then byte 40 from the old frame, so the result equals
  // longFrame[40].
  EXPECT_EQ(buffer.readU16BE(39), longFrame[40]);  // spans the end of the new frame
  EXPECT_EQ(buffer.byteAt(150), 0);                // never written by either
}

TEST(FrameBuffer, LoadKeepsFullLengthButStoresOnly513Bytes) {
  std::vector<std::uint8_t> frame(600);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i % 251);
  FrameBuffer buffer;
  buffer.load(frame);

  // lastIndex keeps the full length of 599 while only bytes 0..512 are stored; byteAt beyond that
  // reads 0.
  EXPECT_EQ(buffer.lastIndex(), 599u);
  const auto stored = buffer.storedFrame();
  ASSERT_EQ(stored.size(), static_cast<std::size_t>(FrameBuffer::kSize));
  EXPECT_TRUE(std::equal(stored.begin(), stored.end(), frame.begin()));
  EXPECT_EQ(buffer.byteAt(512), frame[512]);
  EXPECT_EQ(buffer.byteAt(513), 0);

  buffer.load({});  // an empty frame changes nothing
  EXPECT_EQ(buffer.lastIndex(), 599u);
  EXPECT_EQ(buffer.byteAt(5), frame[5]);
}

TEST(FrameBuffer, SetByteIgnoresIndicesPastTheEnd) {
  FrameBuffer buffer;
  buffer.setByte(0, 0x11);
  buffer.setByte(512, 0x22);
  buffer.setByte(513, 0x33);
  buffer.setByte(SIZE_MAX, 0x44);
  // Setting the last index past the store does not grow it: storedFrame stays at kSize bytes and
  // ends with the byte at 512.
  buffer.setLastIndex(700);

  EXPECT_EQ(buffer.byteAt(0), 0x11);
  EXPECT_EQ(buffer.byteAt(512), 0x22);
  EXPECT_EQ(buffer.byteAt(513), 0);
  EXPECT_EQ(buffer.byteAt(-1), 0);
  EXPECT_EQ(buffer.storedFrame().size(), static_cast<std::size_t>(FrameBuffer::kSize));
  EXPECT_EQ(buffer.storedFrame().back(), 0x22);
}

TEST(UnixTimeToText, RendersUtcDates) {
  const struct {
    double seconds;
    const char* text;
  } cases[] = {
      {0, "1970-01-01 00:00:00"},
      {59, "1970-01-01 00:00:59"},
      {86399, "1970-01-01 23:59:59"},
      {86400, "1970-01-02 00:00:00"},
      {946684799, "1999-12-31 23:59:59"},
      {951782400, "2000-02-29 00:00:00"},
      {951868800, "2000-03-01 00:00:00"},
      {1709164800, "2024-02-29 00:00:00"},
      {4107542399, "2100-02-28 23:59:59"},
      {4107542400, "2100-03-01 00:00:00"},
      {4294967295, "2106-02-07 06:28:15"},
  };
  // Cases cover day and leap-day boundaries: 2000 is a leap year, 2100 is not, and 4294967295 is
  // the largest U32 value.
  for (const auto& c : cases) EXPECT_EQ(unixTimeToText(c.seconds), c.text) << c.seconds;
}

// The C library's UTC breakdown, the reference for the text form.
std::string gmtimeText(std::int64_t seconds) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm parts{};
  // A failed breakdown returns a marker text, so the comparison fails instead of formatting zeroed
  // parts.
  if (gmtime_r(&t, &parts) == nullptr) return "gmtime failed";
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
  return text;
}

// Every value readU32BE can return must render.
TEST(UnixTimeToText, AgreesWithGmtimeOverTheU32Range) {
  // Steps are 13 days plus 1 h 0 min 7 s, so the 3812 samples also move through the time of day.
  for (std::int64_t seconds = 0; seconds <= 4294967295LL; seconds += 86400 * 13 + 3607) {
    ASSERT_EQ(unixTimeToText(static_cast<double>(seconds)), gmtimeText(seconds)) << seconds;
  }
}

// A text never depends on the times rendered before it: days forwards, back,
// repeated and across midnight. The form that writes into a buffer gives the
// same text and its length (0 for no text).
TEST(UnixTimeToText, AnyOrderAndWrittenIntoABuffer) {
  const double sequence[] = {86399, 86400, 86399, 0, 4294967295, 1776433928, 1776470399,
                             1776470400, 1776433928, 0.5, 86400, -1, 59};
  std::array<char, kTimeTextLength> buffer;
  buffer.fill('x');
  for (double seconds : sequence) {
    // Only whole, non-negative seconds render; 0.5 and -1 expect empty text and a length of 0.
    const bool renderable = seconds >= 0 && seconds == std::floor(seconds);
    const std::string expected = renderable ? gmtimeText(static_cast<std::int64_t>(seconds)) : "";
    EXPECT_EQ(unixTimeToText(seconds), expected) << seconds;
    // The buffer keeps what earlier calls wrote, so only the returned length marks this call's
    // text.
    const std::size_t length = unixTimeToText(seconds, buffer);
    EXPECT_EQ(std::string(buffer.data(), length), expected) << seconds;
  }
}

// One calendar both ways: every text written reads back as its instant, and
// only the dates the calendar has are read.
TEST(UtcCalendar, TextsWrittenReadBackAndOnlyRealDatesRead) {
  // Uses the same sample grid as above: parsing each rendered text must give back its seconds.
  for (std::int64_t seconds = 0; seconds <= 4294967295LL; seconds += 86400 * 13 + 3607) {
    ASSERT_EQ(parseUtcTime(unixTimeToText(static_cast<double>(seconds))), seconds) << seconds;
  }
  struct Case {
    const char* text;
    std::optional<std::int64_t> seconds;
  };
  const Case cases[] = {
      {"1970-01-01 00:00:00", 0},
      {"2024-02-29 23:59:59", 1709251199},
      {"2000-02-29 00:00:00", 951782400},
      {"2026-03-01 00:00:00", 1772323200},
      {"2026-02-31 10:00:00", std::nullopt},
      {"2026-02-29 00:00:00", std::nullopt},
      {"2100-02-29 00:00:00", std::nullopt},
      {"2026-04-31 00:00:00", std::nullopt},
      {"2026-00-10 00:00:00", std::nullopt},
      {"2026-04-00 00:00:00", std::nullopt},
      {"2026-04-17 23:59:60", std::nullopt},
      {"2026-04-17T10:00:00", std::nullopt},
      {"2026-4-17 10:00:00", std::nullopt},
  };
  // Impossible days, February 29 outside leap years, month or day 0, second 60, and other
  // separators or field widths must all give nullopt.
  for (const Case& c : cases) EXPECT_EQ(parseUtcTime(c.text), c.seconds) << c.text;
}

TEST(UnixTimeToText, InvalidSecondsGiveEmptyText) {
  // NaN, infinities, values as large as 1e300 or 2^64, negatives and fractions all produce empty
  // text instead of a date.
  for (double seconds : {-1.0, -86400.0, 0.5, 86400.25, std::nan(""), HUGE_VAL, -HUGE_VAL, 1e300,
                         18446744073709551616.0}) {
    EXPECT_EQ(unixTimeToText(seconds), "") << seconds;
  }
}

}  // namespace
}  // namespace vornal::telemetry

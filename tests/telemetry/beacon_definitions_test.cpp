/*
 * Checks the beacon definition tables and the decoders built from them. The first half walks the
 * static tables: the eleven types in dispatch order, the field range each type owns, the byte
 * layout of every field, its reader and divisor, and the names, suffixes and triad starts. The
 * second half loads literal golden frames and seeded random frames into a FrameBuffer and runs
 * them through the named decoders or dispatchBeacon. It then reads the newest record back out of a
 * RecordStore and compares it with expected values, or with each layout row read on its own. Tests
 * that count records start from a fresh store or call resetStore first.
 */
#include "telemetry/beacon_definitions.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <array>
#include <bit>
#include <cstdint>
#include <random>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "telemetry/frame_buffer.h"
#include "telemetry/record_store.h"

namespace vornal::telemetry {
namespace {

// Wrap plain ints into the typed beacon number, field index and record position, so the test
// tables can stay as bare integers.
constexpr BeaconType T(int number) { return BeaconType(number); }
constexpr FieldIndex F(int index) { return FieldIndex(index); }
constexpr RecordPosition P(int position) { return RecordPosition(position); }

// Turns text such as "C8 FF 38" into bytes by pairing hex digits high nibble first, so "C8" gives
// 12 * 16 + 8 = 200; upper and lower case digits both count.
std::vector<std::uint8_t> bytesFromHex(std::string_view hex) {
  std::vector<std::uint8_t> bytes;
  int high = -1;
  for (char c : hex) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    // Any other character, spaces included, is skipped, which lets the golden frames be laid out
    // in rows of sixteen; a stray non-hex letter also vanishes without failing.
    if (digit < 0) continue;
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(high * 16 + digit));
      high = -1;
    }
  }
  // A leftover high nibble means an odd digit count: the test fails and that last digit is not
  // added to the bytes.
  EXPECT_EQ(high, -1) << "odd number of hex digits";
  return bytes;
}

void loadHex(FrameBuffer& frame, std::string_view hex) { frame.load(bytesFromHex(hex)); }

// ---------------------------------------------------------------------------
// The tables themselves

TEST(BeaconDefinitions, ListTheElevenTypesInDispatchOrder) {
  // Expected dispatch order; index i must also be the slot beaconSlot reports and the position of
  // the definition in both kBeacons and kBeaconTypes.
  const int numbers[] = {1, 2, 5, 6, 20, 21, 22, 23, 24, 25, 26};
  ASSERT_EQ(kBeacons.size(), std::size(numbers));
  for (std::size_t i = 0; i < kBeacons.size(); ++i) {
    EXPECT_EQ(kBeacons[i].type.number, numbers[i]);
    EXPECT_EQ(kBeaconTypes[i], kBeacons[i].type);
    EXPECT_EQ(beaconDefinition(T(numbers[i])), &kBeacons[i]);
    EXPECT_EQ(beaconSlot(T(numbers[i])), static_cast<int>(i));
  }
  // Numbers between and around the known ones, plus -1, must find no definition, an end byte of 0
  // and no layouts, rather than a neighbouring type.
  for (int unknown : {0, 3, 4, 7, 19, 27, 255, -1}) {
    EXPECT_EQ(beaconDefinition(T(unknown)), nullptr) << unknown;
    EXPECT_EQ(endByte(T(unknown)), 0) << unknown;
    EXPECT_TRUE(fieldLayouts(T(unknown)).empty()) << unknown;
  }
}

TEST(BeaconDefinitions, FieldCountAndRangesAreTheDocumentedOnes) {
  // Type 1 owns 0..10 and type 26 ends at 363, so the eleven ranges below together run from 0 to
  // kFieldCount - 1.
  EXPECT_EQ(kFieldCount, 364);
  const struct {
    int type;
    int first;
    int last;
  } cases[] = {
      {1, 0, 10},     {2, 11, 57},    {5, 58, 75},    {6, 76, 90},
      {20, 91, 139},  {21, 140, 182}, {22, 183, 228}, {23, 229, 263},
      {24, 264, 291}, {25, 292, 331}, {26, 332, 363},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fieldRange(T(c.type)).first, F(c.first)) << c.type;
    EXPECT_EQ(fieldRange(T(c.type)).last, F(c.last)) << c.type;
  }
}

TEST(BeaconDefinitions, EachTypeIsPackedWithoutGapsFromByte17ToItsEndByte) {
  // End byte is the last frame byte a type reads, so a frame of that type holds end + 1 bytes.
  const std::map<int, int> endByteOf = {
      {1, 43},   {2, 111},  {5, 70},   {6, 59},   {20, 169}, {21, 160},
      {22, 201}, {23, 156}, {24, 117}, {25, 128}, {26, 97},
  };
  for (const auto& [type, end] : endByteOf) {
    SCOPED_TRACE("type " + std::to_string(type));
    EXPECT_EQ(endByte(T(type)), end);
    // Every type's first field starts at byte 17; next tracks where the following field must
    // begin, so any gap or overlap shows at the first row out of place.
    int next = 17;
    for (const FieldLayout& row : fieldLayouts(T(type))) {
      EXPECT_EQ(row.firstByte, next) << "field " << row.field.value << " " << fieldCaption(row.field);
      next = row.firstByte + readerWidth(row.reader);
    }
    // After the last row, next is one past its final byte: type 1 ends with a four-byte field at
    // 40, next becomes 44, and 44 - 1 = 43.
    EXPECT_EQ(next - 1, end);
  }
}

TEST(BeaconDefinitions, EachTypesLayoutsCoverItsRangeOnceInFieldOrder) {
  // Counts how often each field slot is laid out across all types; exactly one for every slot
  // means the ranges neither overlap nor leave a field without a row.
  std::array<int, kFieldCount> writes{};
  for (const BeaconType type : kBeaconTypes) {
    SCOPED_TRACE("type " + std::to_string(type.number));
    const FieldRange range = fieldRange(type);
    const auto layouts = fieldLayouts(type);
    // One layout row per field of the range, in field order, so row i belongs to field first + i.
    ASSERT_EQ(static_cast<int>(layouts.size()), range.size());
    for (std::size_t i = 0; i < layouts.size(); ++i) {
      EXPECT_EQ(layouts[i].field, range.first + static_cast<int>(i));
      EXPECT_EQ(beaconTypeOf(layouts[i].field), type);
      ++writes[layouts[i].field.slot()];
    }
  }
  EXPECT_TRUE(std::all_of(writes.begin(), writes.end(), [](int n) { return n == 1; }));
}

TEST(BeaconDefinitions, RunsOfLikeFieldsLieAtTheirOffsetFormulas) {
  // Field i of a run starts at step * i + base.
  struct Run {
    int type;
    int first;
    int last;
    Reader reader;
    int step;
    int base;
  };
  // For example, type 20 field 91 starts at 4 * 91 - 347 = 17 and field 119 at 129. A step of 0
  // pins a lone field to its base, so field 221 is the U8 at byte 169 and field 222 the double at
  // 170.
  const Run runs[] = {
      {20, 91, 119, Reader::FloatBE, 4, -347},   {21, 140, 170, Reader::FloatBE, 4, -543},
      {22, 183, 220, Reader::FloatBE, 4, -715},  {22, 221, 221, Reader::U8, 0, 169},
      {22, 222, 222, Reader::DoubleBE, 0, 170},  {22, 223, 228, Reader::FloatBE, 4, -714},
      {23, 229, 263, Reader::FloatBE, 4, -899},  {24, 274, 288, Reader::FloatBE, 4, -1041},
      {25, 292, 301, Reader::FloatBE, 4, -1151}, {25, 302, 325, Reader::U16BE, 2, -547},
      {25, 326, 331, Reader::FloatBE, 4, -1199}, {26, 347, 355, Reader::FloatBE, 4, -1342},
      {26, 356, 363, Reader::S16BE, 2, -630},
  };
  for (const Run& run : runs) {
    for (int field = run.first; field <= run.last; ++field) {
      SCOPED_TRACE("field " + std::to_string(field));
      const FieldLayout* row = fieldLayoutOf(F(field));
      ASSERT_NE(row, nullptr);
      EXPECT_EQ(beaconTypeOf(F(field)), T(run.type));
      EXPECT_EQ(row->firstByte, run.step * field + run.base);
      EXPECT_EQ(row->reader, run.reader);
      // Fields in these runs are stored exactly as read, never scaled.
      EXPECT_EQ(row->divisor, kRaw);
    }
  }
}

TEST(BeaconDefinitions, OnlyTheKnownFieldsAreScaledOrUseRareReaders) {
  // The five fields read little-endian, as 64-bit integers or as doubles; every other row must use
  // one of the common readers.
  const std::map<int, Reader> rareReaders = {
      {78, Reader::U64BE},      // camera Unix Time
      {84, Reader::S16LE},      // camera Temperature #2
      {89, Reader::U16LE},      // camera VDD IODDR
      {222, Reader::DoubleBE},  // Ephem JDate
      {273, Reader::DoubleBE},  // J2 Epoch
  };
  // Fields divided by kTenths, in the order kFieldLayouts lists them, since the two vectors are
  // compared element by element.
  const std::vector<int> tenths = {1, 2, 58, 59, 337, 338};

  std::map<int, Reader> foundRare;
  std::vector<int> foundTenths;
  for (const FieldLayout& row : kFieldLayouts) {
    switch (row.reader) {
      case Reader::U64BE:
      case Reader::S16LE:
      case Reader::U16LE:
      case Reader::DoubleBE: foundRare[row.field.value] = row.reader; break;
      default: break;
    }
    // Any divisor other than kTenths must be kRaw, so a third kind of scaling fails here.
    if (row.divisor == kTenths) {
      foundTenths.push_back(row.field.value);
    } else {
      EXPECT_EQ(row.divisor, kRaw) << "field " << row.field.value;
    }
  }
  EXPECT_EQ(foundRare, rareReaders);
  EXPECT_EQ(foundTenths, tenths);
}

TEST(BeaconDefinitions, ReaderNamesAndWidths) {
  struct Case {
    Reader reader;
    std::string_view name;
    int width;
  };
  const Case cases[] = {
      {Reader::U8, "readU8", 1},           {Reader::S8, "readS8", 1},
      {Reader::U16BE, "readU16BE", 2},     {Reader::S16BE, "readS16BE", 2},
      {Reader::U16LE, "readU16LE", 2},     {Reader::S16LE, "readS16LE", 2},
      {Reader::U32BE, "readU32BE", 4},     {Reader::U64BE, "readU64BE", 8},
      {Reader::FloatBE, "readFloatBE", 4}, {Reader::DoubleBE, "readDoubleBE", 8},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readerName(c.reader), c.name);
    // Width is the byte count a reader consumes, the step used above to go from one field to the
    // next.
    EXPECT_EQ(readerWidth(c.reader), c.width) << c.name;
  }
}

TEST(BeaconDefinitions, FieldLookupGivesItsOwnLayout) {
  // Every index from 0 to 363 must find its own row, not a neighbour's; the indices just outside
  // that range find nothing.
  for (FieldIndex field(0); field.value < kFieldCount; ++field) {
    const FieldLayout* row = fieldLayoutOf(field);
    ASSERT_NE(row, nullptr) << field.value;
    EXPECT_EQ(row->field, field);
  }
  EXPECT_EQ(fieldLayoutOf(F(-1)), nullptr);
  EXPECT_EQ(fieldLayoutOf(F(kFieldCount)), nullptr);
  // A single byte before it puts Boot Count of type 26 at an odd offset.
  EXPECT_EQ(fieldLayoutOf(F(334))->firstByte, 20);
}

TEST(BeaconDefinitions, NamesSuffixesAndTheDoubleLogLine) {
  const struct {
    int type;
    std::string_view name;
    std::string_view suffix;
  } cases[] = {
      {1, "OBC Beacon", "_obc.csv"},           {2, "EPS Beacon", "_eps.csv"},
      {5, "AX100 Beacon", "_ax100.csv"},       {6, "CAM Beacon", "_cam.csv"},
      {20, "ADCS Beacon 0", "_adcs0.csv"},     {21, "ADCS Sensor Beacon", "_adcs_sensor.csv"},
      {22, "ADCS Beacon 2", "_adcs2.csv"},     {23, "ADCS Beacon 3", "_adcs3.csv"},
      {24, "ADCS Beacon 4", "_adcs4.csv"},     {25, "ADCS Beacon 5", "_adcs5.csv"},
      {26, "ADCS Beacon 6", "_adcs6.csv"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(beaconName(T(c.type)), c.name);
    EXPECT_EQ(csvSuffix(T(c.type)), c.suffix);
    // LogLine::Twice is set for type 6 and for no other type.
    EXPECT_EQ(beaconDefinition(T(c.type))->logLine == LogLine::Twice, c.type == 6) << c.type;
  }
  // An unknown type gets an empty suffix.
  EXPECT_EQ(csvSuffix(T(3)), "");
}

TEST(BeaconDefinitions, TriadsStartWhereTheChartDrawsThreeComponents) {
  // Ascending field indices that start a three-component group; the scan below collects them in
  // the same ascending order.
  const std::vector<int> starts = {92,  95,  110, 113, 130, 140, 143, 164, 264,
                                   267, 274, 277, 292, 295, 298, 326, 329};
  std::vector<int> found;
  for (FieldIndex field(0); field.value < kFieldCount; ++field) {
    if (startsTriad(field)) found.push_back(field.value);
  }
  EXPECT_EQ(found, starts);
  // Each triad lies within one type.
  for (int first : starts) EXPECT_EQ(beaconTypeOf(F(first)), beaconTypeOf(F(first + 2))) << first;
}

// ---------------------------------------------------------------------------
// Golden frames: one literal frame per type, decoded by its named entry point.
// Bytes that carry no checked value are 11, so every field of the type reads
// as something other than 0.

using Decoder = void (*)(const FrameBuffer&, std::string_view, RecordStore&);

// Gives decodeCamBeacon, which also appends to a log, the three-argument Decoder shape shared by
// the other decoders; the log is local and discarded.
void decodeCamBeaconWithoutLog(const FrameBuffer& frame, std::string_view rxTimestamp,
                               RecordStore& store) {
  std::string log;
  decodeCamBeacon(frame, rxTimestamp, store, log, "line\r\n");
}

// A field index and the value its decoded record must hold, compared exactly as doubles.
struct Expected {
  int field;
  double value;
};

// One literal frame per type: the decoder to call, the hex bytes, the OBC time text the record
// must show and a selection of expected field values.
struct GoldenFrame {
  int type;
  Decoder decode;
  const char* hex;
  const char* obcTime;
  std::vector<Expected> values;
};

// Expected OBC time for frames whose bytes 11..14 are zero; frames with 5F 5E 10 00 there expect
// kSep2020, and type 26 with FF FF FF FF expects the 2106 date.
const char* const kEpoch = "1970-01-01 00:00:00";
const char* const kSep2020 = "2020-09-13 12:26:40";  // 5F 5E 10 00

// Built once on first call and shared by every test. In type 1, C8 at byte 17 reads as U8 200; FF
// 38 at 18 reads as signed -200, which is divided to -20.0; 00 EB at 20 reads as 235, giving 23.5;
// and 80 00 00 01 at 32 reads as unsigned 2147483649.
const std::vector<GoldenFrame>& goldenFrames() {
  static const std::vector<GoldenFrame> frames = {
      {1, decodeObcBeacon,
       "00 11 11 11 11 01 11 11 11 11 11 00 00 00 00 11 "  // 0
       "11 C8 FF 38 00 EB 11 11 11 11 11 11 11 11 00 07 "  // 16
       "80 00 00 01 11 11 11 11 00 01 E2 40             ",  // 32
       kEpoch,
       {{0, 200}, {1, -20.0}, {2, 23.5}, {7, 7}, {8, 2147483649.0}, {10, 123456}}},
      {2, decodeEpsBeacon,
       "00 11 11 11 11 02 11 11 11 11 11 5F 5E 10 00 11 "  // 0
       "11 0F A0 11 11 11 11 11 11 11 11 11 11 11 11 11 "  // 16
       "11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 FF "  // 32
       "F6 11 11 11 11 11 11 11 11 00 19 11 11 11 11 11 "  // 48
       "11 11 11 11 11 00 02 00 07 00 00 01 2C 11 11 11 "  // 64
       "11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 "  // 80
       "11 81 11 11 11 11 11 11 11 11 11 11 11 11 11 02 ",  // 96
       kSep2020,
       // Temperatures signed and unscaled; Boot Cause is one byte here, four in type 1.
       {{11, 4000}, {26, -10}, {31, 25}, {41, 2}, {42, 7}, {43, 300}, {49, 129}, {57, 2}}},
      {5, decodeAx100Beacon,
       "00 11 11 11 11 05 11 11 11 11 11 5F 5E 10 00 11 "  // 0
       "11 FF 9C 01 2C FF 9C 11 11 11 11 11 11 11 11 11 "  // 16
       "11 11 11 11 11 11 11 11 11 FF 11 11 11 11 11 11 "  // 32
       "11 11 11 11 11 11 FF 11 11 11 11 11 11 11 11 11 "  // 48
       "11 11 11 00 00 10 00                            ",  // 64
       kSep2020,
       // Same bytes FF 9C: scaled at 17, unscaled at 21.
       {{58, -10.0}, {59, 30.0}, {60, -100}, {66, -1}, {71, 255}, {75, 4096}}},
      {6, decodeCamBeaconWithoutLog,
       "00 11 11 11 11 06 11 11 11 11 11 5F 5E 10 00 11 "  // 0
       "11 11 11 11 11 11 11 11 11 00 00 00 00 00 00 01 "  // 16
       "2C 11 11 11 11 11 11 11 11 11 11 11 2C 01 2C 01 "  // 32
       "11 11 11 11 11 11 08 07 08 07 0C E4             ",  // 48
       kSep2020,
       // 2C 01 and 08 07 read big-endian, then little-endian at 46 and 56.
       {{78, 300}, {83, 11265}, {84, 300}, {88, 2055}, {89, 1800}, {90, 3300}}},
      {20, decodeAdcsBeacon0,
       "00 11 11 11 11 14 11 11 11 11 11 5F 5E 10 00 11 "  // 0
       "11 41 A4 00 00 3D CC CC CD 11 11 11 11 11 11 11 "  // 16
       "11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 "  // 32
       "11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 "  // 48
       "11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 "  // 64
       "11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 "  // 80
       "11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 "  // 96
       "11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 "  // 112
       "11 C1 A4 00 00 FF 11 11 11 11 11 01 F4 11 11 11 "  // 128
       "11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 "  // 144
       "11 11 11 FF 11 11 11 11 11 FF                   ",  // 160
       kSep2020,
       {{91, 20.5},
        {92, 0.10000000149011612},  // the float nearest 0.1, widened exactly
        {119, -20.5},
        {120, -1},
        {126, 500},
        {133, 255},
        {139, -1}}},
      {21, decodeAdcsSensorBeacon,
       "00 11 11 11 11 15 11 11 11 11 11 5F 5E 10 00 11 "  // 0
       "11 11 11 11 11 11 11 11 11 11 11 11 11 3F 80 00 "  // 16
       "00 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 "  // 32
       "11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 "  // 48
       "11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 "  // 64
       "11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 "  // 80
       "11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 "  // 96
       "11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 "  // 112
       "11 11 11 11 11 11 11 11 11 41 A4 00 00 FF F6 11 "  // 128
       "11 11 11 11 11 FF F6 11 11 11 11 11 11 11 11 11 "  // 144
       "FF                                              ",  // 160
       kSep2020,
       // FF F6: signed wheel current, unsigned wheel temperature.
       {{143, 1.0}, {170, 20.5}, {171, -10}, {175, 65526}, {182, -1}}},
      {22, decodeAdcsBeacon2,
       "00 11 11 11 11 16 11 11 11 11 11 5F 5E 10 00 11 "  // 0
       "11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 "  // 16
       "11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 "  // 32
       "11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 "  // 48
       "11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 "  // 64
       "11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 "  // 80
       "11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 "  // 96
       "11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 "  // 112
       "11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 "  // 128
       "11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 "  // 144
       "11 11 11 11 11 BF 00 00 00 FF 40 04 00 00 00 00 "  // 160
       "00 00 41 A4 00 00 11 11 11 11 11 11 11 11 11 11 "  // 176
       "11 11 11 11 11 11 3F 80 00 00                   ",  // 192
       kSep2020,
       {{220, -0.5}, {221, 255}, {222, 2.5}, {223, 20.5}, {228, 1.0}}},
      {23, decodeAdcsBeacon3,
       "00 11 11 11 11 17 11 11 11 11 11 5F 5E 10 00 11 "  // 0
       "11 3F 80 00 00 11 11 11 11 11 11 11 11 11 11 11 "  // 16
       "11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 "  // 32
       "11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 "  // 48
       "11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 "  // 64
       "11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 "  // 80
       "11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 "  // 96
       "11 11 11 11 11 BF 00 00 00 11 11 11 11 11 11 11 "  // 112
       "11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 "  // 128
       "11 11 11 11 11 11 11 11 11 41 A4 00 00          ",  // 144
       kSep2020,
       {{229, 1.0}, {254, -0.5}, {263, 20.5}}},
      {24, decodeAdcsBeacon4,
       "00 11 11 11 11 18 11 11 11 11 11 5F 5E 10 00 11 "  // 0
       "11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 "  // 16
       "11 11 11 11 11 11 11 11 11 5F 5E 10 00 FF FF 40 "  // 32
       "09 21 FB 54 44 2D 18 41 A4 00 00 11 11 11 11 11 "  // 48
       "11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 "  // 64
       "11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 "  // 80
       "11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 "  // 96
       "11 11 11 FF 11 FF                               ",  // 112
       kSep2020,
       {{270, 1600000000},
        {271, 255},
        {272, 255},
        {273, 3.141592653589793},
        {274, 20.5},
        {289, -1},
        {291, -1}}},
      {25, decodeAdcsBeacon5,
       "00 11 11 11 11 19 11 11 11 11 11 5F 5E 10 00 11 "  // 0
       "11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 "  // 16
       "11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 "  // 32
       "11 11 11 11 11 41 A4 00 00 FF FF 11 11 11 11 11 "  // 48
       "11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 "  // 64
       "11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 "  // 80
       "11 11 11 11 11 11 11 12 34 3F 80 00 00 11 11 11 "  // 96
       "11 11 11 11 11 11 11 11 11 11 11 11 11 BF 00 00 "  // 112
       "00                                              ",  // 128
       kSep2020,
       {{301, 20.5}, {302, 65535}, {325, 4660}, {326, 1.0}, {331, -0.5}}},
      {26, decodeAdcsBeacon6,
       "00 11 11 11 11 1A 11 11 11 11 11 FF FF FF FF 11 "  // 0
       "11 11 11 FF 01 02 11 11 11 11 11 11 11 11 00 FA "  // 16
       "FF 38 11 11 11 11 11 11 11 11 11 11 11 11 41 A4 "  // 32
       "00 00 11 11 11 11 11 11 11 11 11 11 11 11 11 11 "  // 48
       "11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 11 "  // 64
       "11 11 FF F6 00 FA 11 11 11 11 11 11 11 11 11 11 "  // 80
       "FF 9C                                           ",  // 96
       "2106-02-07 06:28:15",  // FF FF FF FF, unsigned
       {{333, 255},  // unsigned byte
        {334, 258},
        {337, 25.0},
        {338, -20.0},
        {347, 20.5},
        {356, -10},
        {357, 250},
        {363, -100}}},
  };
  return frames;
}

// Looks a golden frame up by type number; a missing type records a test failure and returns the
// first frame, so callers still get a valid reference.
const GoldenFrame& goldenFrameOf(int type) {
  for (const GoldenFrame& golden : goldenFrames()) {
    if (golden.type == type) return golden;
  }
  ADD_FAILURE() << "no golden frame of type " << type;
  return goldenFrames().front();
}

TEST(BeaconDecoders, GoldenFrameOfEveryType) {
  const std::string rxTimestamp = "2024-05-01 10:00:00";
  RecordStore store(kRecordCapacity);
  FrameBuffer frame;
  ASSERT_EQ(goldenFrames().size(), kBeaconTypes.size());
  for (const GoldenFrame& golden : goldenFrames()) {
    SCOPED_TRACE("type " + std::to_string(golden.type));
    // Each frame starts from an empty store, so the counts below see only this decode.
    store.resetStore();
    loadHex(frame, golden.hex);
    // The hex must end exactly at the type's end byte, so a missing or extra byte in a golden row
    // fails before decoding.
    ASSERT_EQ(static_cast<int>(frame.lastIndex()), endByte(T(golden.type)));

    golden.decode(frame, rxTimestamp, store);

    // Only the decoded type's list gains a record; all other lists stay empty.
    for (BeaconType type : kBeaconTypes) {
      EXPECT_EQ(store.recordCount(type), type == T(golden.type) ? 1 : 0) << "list of type " << type.number;
    }
    // Positions count from 1, so the single record is at P(1).
    const auto record = store.recordAt(T(golden.type), P(1));
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->rxTimestamp(), rxTimestamp);
    EXPECT_EQ(record->obcTime(), golden.obcTime);
    for (const Expected& expected : golden.values) {
      EXPECT_EQ(record->value(F(expected.field)), expected.value)
          << "field " << expected.field << " " << fieldCaption(F(expected.field));
    }
    // Filler 11 makes every field of the type nonzero, so a zero inside the range means the
    // decoder skipped that field, while every field outside the range must stay 0.
    const FieldRange range = fieldRange(T(golden.type));
    for (FieldIndex field(0); field.value < kFieldCount; ++field) {
      const double value = record->value(field);
      if (field >= range.first && field <= range.last) {
        EXPECT_NE(value, 0.0) << "field " << field.value << " was not written";
      } else {
        EXPECT_EQ(value, 0.0) << "field " << field.value << " lies outside the type";
      }
    }
  }
}

// Each record keeps the timestamp passed to its own decode call, empty text included, not one left
// over from a previous call.
TEST(BeaconDecoders, EveryRecordCopiesTheReceptionTimeInForce) {
  RecordStore store(kRecordCapacity);
  FrameBuffer frame;
  loadHex(frame, goldenFrameOf(1).hex);
  decodeObcBeacon(frame, "", store);
  decodeObcBeacon(frame, "2024-05-01 10:00:00", store);
  EXPECT_EQ(store.recordAt(T(1), P(1))->rxTimestamp(), "");
  EXPECT_EQ(store.recordAt(T(1), P(2))->rxTimestamp(), "2024-05-01 10:00:00");
}

// Capacity is counted per type: the extra type 1 beacon is dropped without replacing the last
// stored record, while type 2 still stores its first.
TEST(BeaconDecoders, FullListDropsFurtherBeaconsOfItsTypeOnly) {
  RecordStore store(kRecordCapacity);
  FrameBuffer frame;
  loadHex(frame, goldenFrameOf(1).hex);
  for (int i = 0; i < kRecordCapacity; ++i) decodeObcBeacon(frame, "stored", store);
  ASSERT_EQ(store.recordCount(T(1)), kRecordCapacity);

  decodeObcBeacon(frame, "dropped", store);
  EXPECT_EQ(store.recordCount(T(1)), kRecordCapacity);
  EXPECT_EQ(store.recordAt(T(1), P(kRecordCapacity))->rxTimestamp(), "stored");

  loadHex(frame, goldenFrameOf(2).hex);
  decodeEpsBeacon(frame, "other type", store);
  EXPECT_EQ(store.recordCount(T(2)), 1);
  EXPECT_EQ(store.recordAt(T(2), P(1))->rxTimestamp(), "other type");
}

// decodeCamBeacon appends the given line to log on every call, whether the record is stored or
// not, on top of the copy the caller has already written.
TEST(BeaconDecoders, CameraBeaconLogsItsLineAgainEvenWhenDropped) {
  const std::string line = "2024-05-01 10:00:00 59 00 11 11 11 11 06\r\n";
  RecordStore store(kRecordCapacity);
  FrameBuffer frame;
  loadHex(frame, goldenFrameOf(6).hex);

  std::string log = "earlier\r\n" + line;  // the dispatcher has logged the frame once
  decodeCamBeacon(frame, "", store, log, line);
  EXPECT_EQ(log, "earlier\r\n" + line + line);
  EXPECT_EQ(store.recordCount(T(6)), 1);

  for (int i = 1; i < kRecordCapacity; ++i) decodeCamBeacon(frame, "", store, log, line);
  // Resetting the log isolates the dropped call's append: the log goes from one line to two while
  // the count stays at capacity.
  log = line;
  decodeCamBeacon(frame, "", store, log, line);
  EXPECT_EQ(store.recordCount(T(6)), kRecordCapacity);
  EXPECT_EQ(log, line + line);
}

// Loading a frame replaces only its own bytes, so the decoder reads the rest of the layout from
// the 0xAB left by the longer frame loaded first.
TEST(BeaconDecoders, ShortFrameIsDecodedWithTheBytesAnEarlierFrameLeft) {
  RecordStore store(kRecordCapacity);
  FrameBuffer frame;
  frame.load(std::vector<std::uint8_t>(202, 0xAB));
  // A type 1 frame that stops after byte 19: Temperatue A is its last field.
  loadHex(frame, "00 11 11 11 11 01 11 11 11 11 11 00 00 00 00 11 11 05 00 EB");
  ASSERT_EQ(frame.lastIndex(), 19U);

  decodeObcBeacon(frame, "", store);
  const auto record = store.recordAt(T(1), P(1));
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->obcTime(), kEpoch);
  // Field 0 is the 05 at byte 17, and field 1 is 00 EB at 18..19, which is 235 tenths. Field 2
  // reads AB AB at 20..21: 43947 unsigned, -21589 signed, so -2158.9 in tenths.
  EXPECT_EQ(record->value(F(0)), 5);
  EXPECT_EQ(record->value(F(1)), 23.5);
  EXPECT_EQ(record->value(F(2)), -2158.9);      // AB AB, signed, in tenths
  EXPECT_EQ(record->value(F(10)), 2880154539.0);  // AB AB AB AB at 40..43
}

// The decoders are compiled from the layout rows; read each row on its own, as
// its reader and divisor say, and every value must be the decoder's, bit for bit
// (NaN payloads of random floats included).
double readRow(const FrameBuffer& frame, const FieldLayout& row) {
  // Reads the row with the FrameBuffer reader its Reader value names, starting at the row's first
  // byte.
  double value = 0.0;
  switch (row.reader) {
    case Reader::U8: value = frame.readU8(row.firstByte); break;
    case Reader::S8: value = frame.readS8(row.firstByte); break;
    case Reader::U16BE: value = frame.readU16BE(row.firstByte); break;
    case Reader::S16BE: value = frame.readS16BE(row.firstByte); break;
    case Reader::U16LE: value = frame.readU16LE(row.firstByte); break;
    case Reader::S16LE: value = frame.readS16LE(row.firstByte); break;
    case Reader::U32BE: value = frame.readU32BE(row.firstByte); break;
    case Reader::U64BE: value = frame.readU64BE(row.firstByte); break;
    case Reader::FloatBE: value = frame.readFloatBE(row.firstByte); break;
    case Reader::DoubleBE: value = frame.readDoubleBE(row.firstByte); break;
  }
  // kRaw returns the read value untouched, so the bits of NaN payloads and -0.0 survive; any other
  // divisor divides, as -200 becomes -20.0 for the type 1 temperatures.
  return row.divisor == kRaw ? value : value / row.divisor;
}

TEST(BeaconDecoders, EveryFieldOfRandomFramesIsItsLayoutRowRead) {
  // A fixed seed makes every run use the same twenty rounds of frames.
  std::mt19937 random(20261214);
  RecordStore store(kRecordCapacity);
  FrameBuffer frame;
  std::string log;
  for (int round = 0; round < 20; ++round) {
    for (const BeaconType type : kBeaconTypes) {
      // One byte per position up to the end byte, so the frame is exactly the type's length.
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(endByte(type)) + 1);
      for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
      // Byte 5 holds the type number, as in every golden frame, so dispatchBeacon routes the frame
      // to this type's decoder.
      bytes[5] = static_cast<std::uint8_t>(type.number);
      frame.load(bytes);
      ASSERT_TRUE(dispatchBeacon(frame, "", store, log, "line\r\n"));
      // The store is never reset, so the newest record sits at the position equal to the current
      // count.
      const auto record = store.recordAt(type, P(store.recordCount(type)));
      ASSERT_TRUE(record.has_value());
      for (const FieldLayout& row : fieldLayouts(type)) {
        // Comparing bit patterns makes a NaN equal to itself and tells -0.0 from 0.0, which ==
        // would not do.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(record->value(row.field)),
                  std::bit_cast<std::uint64_t>(readRow(frame, row)))
            << "type " << type.number << " field " << row.field.value << " " << fieldCaption(row.field);
      }
    }
  }
}

}  // namespace
}  // namespace vornal::telemetry

/*
 * Checks the field catalogue behind the beacon definitions: which beacon type owns each field
 * index, the type names, every field's caption and the few units. kTypes restates the expected
 * ranges in dispatch order. The tests check that these ranges tile 0..363 without gaps, that
 * lookups outside the tables give empty results, and that captions and units sit exactly on the
 * fields listed.
 */
#include "telemetry/beacon_definitions.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>
#include <vector>

namespace vornal::telemetry {
namespace {

// Wrap plain ints into the typed beacon number and field index.
constexpr BeaconType T(int number) { return BeaconType(number); }
constexpr FieldIndex F(int index) { return FieldIndex(index); }

struct TypeCase {
  int type;
  const char* name;
  int first;
  int last;
};

// Types in dispatch order, so a row's position is its expected slot.
constexpr TypeCase kTypes[] = {
    {1, "OBC Beacon", 0, 10},
    {2, "EPS Beacon", 11, 57},
    {5, "AX100 Beacon", 58, 75},
    {6, "CAM Beacon", 76, 90},
    {20, "ADCS Beacon 0", 91, 139},
    {21, "ADCS Sensor Beacon", 140, 182},
    {22, "ADCS Beacon 2", 183, 228},
    {23, "ADCS Beacon 3", 229, 263},
    {24, "ADCS Beacon 4", 264, 291},
    {25, "ADCS Beacon 5", 292, 331},
    {26, "ADCS Beacon 6", 332, 363},
};

TEST(FieldCatalogue, EachTypeOwnsItsRangeAndName) {
  int slot = 0;
  for (const TypeCase& c : kTypes) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(beaconSlot(T(c.type)), slot++);
    EXPECT_EQ(beaconName(T(c.type)), c.name);
    const FieldRange range = fieldRange(T(c.type));
    EXPECT_EQ(range.first, F(c.first));
    EXPECT_EQ(range.last, F(c.last));
    // Every field of the range must map back to the type, not just its two ends.
    for (int i = c.first; i <= c.last; ++i) EXPECT_EQ(beaconTypeOf(F(i)), T(c.type)) << i;
  }
}

TEST(FieldCatalogue, RangesAscendAndCoverEveryFieldOnce) {
  FieldIndex next(0);
  for (BeaconType type : kBeaconTypes) {
    const FieldRange range = fieldRange(type);
    EXPECT_EQ(range.first, next) << type.number;
    EXPECT_GE(range.size(), 1) << type.number;
    // Each range must start one past the previous range's last field, and the final one must end
    // just below kFieldCount.
    next = range.last + 1;
  }
  EXPECT_EQ(next, F(kFieldCount));
}

TEST(FieldCatalogue, TypeOfFieldAtBoundaries) {
  const struct {
    int field;
    std::optional<int> type;
  } cases[] = {
      {0, 1},   {10, 1},  {11, 2},  {139, 20},         {140, 21},         {363, 26},
      {364, {}}, {-1, {}}, {INT_MAX, {}}, {INT_MIN, {}},
  };
  // INT_MAX and INT_MIN must give no type rather than wrapping into a valid range; where both
  // sides have a type, the numbers must match.
  for (const auto& c : cases) {
    const auto type = beaconTypeOf(F(c.field));
    EXPECT_EQ(type.has_value(), c.type.has_value()) << c.field;
    if (type && c.type) {
      EXPECT_EQ(type->number, *c.type) << c.field;
    }
  }
}

TEST(FieldCatalogue, UnknownTypesAndFieldsGiveNothing) {
  for (int type : {0, 3, 4, 7, 19, 27, 255, -1}) {
    SCOPED_TRACE(type);
    EXPECT_FALSE(beaconSlot(T(type)).has_value());
    // Unknown types give an empty range, not a default one.
    EXPECT_EQ(fieldRange(T(type)).size(), 0);
    EXPECT_TRUE(beaconName(T(type)).empty());
  }
  for (int field : {-1, 364, INT_MIN, INT_MAX}) {
    EXPECT_TRUE(fieldCaption(F(field)).empty()) << field;
    EXPECT_TRUE(fieldUnit(F(field)).empty()) << field;
  }
}

// First and last field of every type plus the misspellings that exports and
// screens must reproduce letter for letter; a shifted row shows up here.
TEST(FieldCatalogue, CaptionsAtTypeEdgesAndMisspellings) {
  const struct {
    int field;
    const char* caption;
  } cases[] = {
      {0, "Power Flash"},          {10, "Ticks"},
      {11, "Boost #0 Voltage"},    {57, "PPT Mode"},
      {58, "Board Temperature"},   {75, "Total RX Bytes"},
      {76, "Boot Count"},          {90, "VCC"},
      {91, "Ext Mag Temp"},        {139, "Ephem DMode"},
      {140, "Ext Mag #0"},         {182, "Status IGRF"},
      {183, "UKF X #0"},           {228, "Ephem V ECI Z"},
      {229, "Ctrl Ref Q #0"},      {263, "Ephem V ECI Z"},
      {264, "GPS Pos X"},          {291, "Status J2 Pro"},
      {292, "Mag X"},              {331, "Ephem Mag ECI Z"},
      {332, "SW Load Cont"},       {363, "Wheel Curr #3"},
      {1, "Temperatue A"},         {2, "Temperatue B"},
      {13, "Boost #3 Voltage"},    {32, "Ouptput Val #0"},
      {39, "Ouptput Val #7"},      {164, "Toquer Duty X"},
      {254, "UKF Quart #4"},       {271, "GP Valid"},
      {333, "Filesystem mounted"}, {337, "Temperature A"},
  };
  // Comparisons are letter for letter, so the spellings listed must stay exactly as they are.
  for (const auto& c : cases) EXPECT_EQ(fieldCaption(F(c.field)), c.caption) << c.field;
}

TEST(FieldCatalogue, RepeatedCaptionsAreDistinctFields) {
  std::map<std::string, std::vector<int>> byCaption;
  for (int i = 0; i < kFieldCount; ++i) {
    ASSERT_FALSE(fieldCaption(F(i)).empty()) << i;
    byCaption[std::string(fieldCaption(F(i)))].push_back(i);
  }
  // Shared captions remain separate fields; Boot Count, for example, appears at five indices
  // across types 1, 2, 5, 6 and 26.
  EXPECT_EQ(byCaption["Boot Count"], (std::vector<int>{7, 42, 67, 76, 334}));
  EXPECT_EQ(byCaption["Gyro X"], (std::vector<int>{110, 143, 298}));
  EXPECT_EQ(beaconTypeOf(F(110)), T(20));
  EXPECT_EQ(beaconTypeOf(F(143)), T(21));
  EXPECT_EQ(beaconTypeOf(F(298)), T(25));

  int repeated = 0;
  for (const auto& [caption, fields] : byCaption) {
    if (fields.size() > 1) {
      ++repeated;
      EXPECT_LE(fields.size(), 5u) << caption;
    }
  }
  // Exactly 24 captions are shared, none by more than five fields.
  EXPECT_EQ(repeated, 24);
}

TEST(FieldCatalogue, UnitsSitOnTheirFieldsOnly) {
  const struct {
    const char* unit;
    int first;
    int last;
  } units[] = {
      {"C", 1, 2},     {"C", 26, 31},   {"C", 58, 59},    {"s", 9, 9},
      {"mV", 11, 14},  {"mA", 15, 25},  {"dBm", 60, 60},  {"dBm", 70, 70},
      {"Hz", 61, 61},
  };
  std::map<int, std::string> expected;
  for (const auto& u : units) {
    for (int i = u.first; i <= u.last; ++i) expected[i] = u.unit;
  }
  // 2 + 6 + 2 + 1 + 4 + 11 + 1 + 1 + 1 = 29 fields carry a unit; every other field must have an
  // empty one.
  ASSERT_EQ(expected.size(), 29u);
  for (int i = 0; i < kFieldCount; ++i) {
    const auto it = expected.find(i);
    EXPECT_EQ(fieldUnit(F(i)), it == expected.end() ? "" : it->second) << i;
  }
}

}  // namespace
}  // namespace vornal::telemetry

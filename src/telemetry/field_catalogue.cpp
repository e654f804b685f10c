/*
 * Builds, at compile time, one flat catalogue that gives every telemetry field a global
 * FieldIndex, and answers lookups between beacon types, their index ranges, field captions, units
 * and beacon names. kBeacons gathers the per-type caption tables in the same order as
 * kBeaconTypes. makeRanges turns their sizes into consecutive inclusive index ranges, and
 * makeFlatCatalogue concatenates them in that same order, so kCatalogue[i] is the field that
 * kRanges assigns to index i. Static assertions stop the build if the type count, the type order
 * or the total field count disagree. The lookups scan the 11 types linearly and answer bad input
 * with nullopt, an empty view or an empty range.
 */
#include "telemetry/field_catalogue.h"

#include <span>

namespace vornal::telemetry {
namespace {

// One catalogue row. Both members are views over string literals, so the constexpr tables own no
// storage and the views stay valid for the whole program.
struct FieldEntry {
  std::string_view caption;
  // Empty by default, so rows written with a caption alone, such as {"Ticks"}, report no unit from
  // fieldUnit.
  std::string_view unit = {};
};

// One table per beacon type, in field order; each type's FieldIndex range is
// derived from the table sizes below, so a field added or removed here moves the
// ranges with it.

// BeaconType 1, FieldIndex 0..10
constexpr FieldEntry kObcFields[] = {
    {"Power Flash"},  // 0
    {"Temperatue A", "C"},  // 1
    {"Temperatue B", "C"},  // 2
    {"Curr GSSB #1"},  // 3
    {"Curr GSSB #2"},  // 4
    {"Curr Flash"},  // 5
    {"Curr PWM"},  // 6
    {"Boot Count"},  // 7
    {"Boot Cause"},  // 8
    {"Clock", "s"},  // 9
    {"Ticks"},  // 10
};

// BeaconType 2, FieldIndex 11..57
constexpr FieldEntry kEpsFields[] = {
    {"Boost #0 Voltage", "mV"},  // 11
    {"Boost #1 Voltage", "mV"},  // 12
    {"Boost #3 Voltage", "mV"},  // 13
    {"Battery Voltage", "mV"},  // 14
    {"Current Out #0", "mA"},  // 15
    {"Current Out #1", "mA"},  // 16
    {"Current Out #2", "mA"},  // 17
    {"Current Out #3", "mA"},  // 18
    {"Current Out #4", "mA"},  // 19
    {"Current Out #5", "mA"},  // 20
    {"Current In #1", "mA"},  // 21
    {"Current In #2", "mA"},  // 22
    {"Current In #3", "mA"},  // 23
    {"Sun Current", "mA"},  // 24
    {"System Current", "mA"},  // 25
    {"Temperature #0", "C"},  // 26
    {"Temperature #1", "C"},  // 27
    {"Temperature #2", "C"},  // 28
    {"Temperature #3", "C"},  // 29
    {"Temperature #4", "C"},  // 30
    {"Temperature #5", "C"},  // 31
    {"Ouptput Val #0"},  // 32
    {"Ouptput Val #1"},  // 33
    {"Ouptput Val #2"},  // 34
    {"Ouptput Val #3"},  // 35
    {"Ouptput Val #4"},  // 36
    {"Ouptput Val #5"},  // 37
    {"Ouptput Val #6"},  // 38
    {"Ouptput Val #7"},  // 39
    {"WDT I2C S"},  // 40
    {"WDT Ground S"},  // 41
    {"Boot Count"},  // 42
    {"WDT I2C Count"},  // 43
    {"WDT Gnd Count"},  // 44
    {"WDT Csp Count 0"},  // 45
    {"WDT Csp Count 1"},  // 46
    {"WDT Csp C 0"},  // 47
    {"WDT Csp C 1"},  // 48
    {"Boot Cause"},  // 49
    {"LatchUp #0"},  // 50
    {"LatchUp #1"},  // 51
    {"LatchUp #2"},  // 52
    {"LatchUp #3"},  // 53
    {"LatchUp #4"},  // 54
    {"LatchUp #5"},  // 55
    {"Battery Mode"},  // 56
    {"PPT Mode"},  // 57
};

// BeaconType 5, FieldIndex 58..75
constexpr FieldEntry kAx100Fields[] = {
    {"Board Temperature", "C"},  // 58
    {"PA Temperature", "C"},  // 59
    {"Last RSSI", "dBm"},  // 60
    {"Last RF Err", "Hz"},  // 61
    {"TX Count"},  // 62
    {"RX Count"},  // 63
    {"TX Bytes"},  // 64
    {"RX Bytes"},  // 65
    {"Active Config"},  // 66
    {"Boot Count"},  // 67
    {"Boot Cause"},  // 68
    {"Last Contact"},  // 69
    {"Background Noise", "dBm"},  // 70
    {"TX Duty"},  // 71
    {"Total TX Count"},  // 72
    {"Total RX Count"},  // 73
    {"Total TX Bytes"},  // 74
    {"Total RX Bytes"},  // 75
};

// BeaconType 6, FieldIndex 76..90
constexpr FieldEntry kCamFields[] = {
    {"Boot Count"},  // 76
    {"Image Count"},  // 77
    {"Unix Time"},  // 78
    {"Uptime"},  // 79
    {"Loads"},  // 80
    {"Free RAM"},  // 81
    {"Procs"},  // 82
    {"Temperature #1"},  // 83
    {"Temperature #2"},  // 84
    {"I Core"},  // 85
    {"I DDR"},  // 86
    {"I VCC"},  // 87
    {"VDD Core"},  // 88
    {"VDD IODDR"},  // 89
    {"VCC"},  // 90
};

// BeaconType 20, FieldIndex 91..139
constexpr FieldEntry kAdcs0Fields[] = {
    {"Ext Mag Temp"},  // 91
    {"MagField X"},  // 92
    {"MagField Y"},  // 93
    {"MagField Z"},  // 94
    {"Ext Mag X"},  // 95
    {"Ext Mag Y"},  // 96
    {"Ext Mag Z"},  // 97
    {"SunSensor #0"},  // 98
    {"SunSensor #1"},  // 99
    {"SunSensor #2"},  // 100
    {"SunSensor #3"},  // 101
    {"SunSensor #4"},  // 102
    {"SunSensor #5"},  // 103
    {"SunSens Temp #0"},  // 104
    {"SunSens Temp #1"},  // 105
    {"SunSens Temp #2"},  // 106
    {"SunSens Temp #3"},  // 107
    {"SunSens Temp #4"},  // 108
    {"SunSens Temp #5"},  // 109
    {"Gyro X"},  // 110
    {"Gyro Y"},  // 111
    {"Gyro Z"},  // 112
    {"Gyro Trend X"},  // 113
    {"Gyro Trend Y"},  // 114
    {"Gyro Trend Z"},  // 115
    {"Gyro Temperature"},  // 116
    {"Torquer Duty X"},  // 117
    {"Torquer Duty Y"},  // 118
    {"Torquer Duty Z"},  // 119
    {"Magn Status"},  // 120
    {"Ext Magn Status"},  // 121
    {"CSS Status"},  // 122
    {"Gyro Status"},  // 123
    {"Bdot Status"},  // 124
    {"RUN Status"},  // 125
    {"Looptime"},  // 126
    {"Max Looptime"},  // 127
    {"Bdot Rate #0"},  // 128
    {"Bdot Rate #1"},  // 129
    {"Bdot dMag #0"},  // 130
    {"Bdot dMag #1"},  // 131
    {"Bdot dMag #2"},  // 132
    {"Bdot Detumb"},  // 133
    {"ACS Mode"},  // 134
    {"ACC DMode"},  // 135
    {"ADS Mode"},  // 136
    {"ADS DMode"},  // 137
    {"Ephem Mode"},  // 138
    {"Ephem DMode"},  // 139
};

// BeaconType 21, FieldIndex 140..182
constexpr FieldEntry kAdcsSensorFields[] = {
    {"Ext Mag #0"},  // 140
    {"Ext Mag #1"},  // 141
    {"Ext Mag #2"},  // 142
    {"Gyro X"},  // 143
    {"Gyro Y"},  // 144
    {"Gyro Z"},  // 145
    {"FSS #0"},  // 146
    {"FSS #1"},  // 147
    {"FSS #2"},  // 148
    {"FSS #3"},  // 149
    {"FSS #4"},  // 150
    {"FSS #5"},  // 151
    {"FSS #6"},  // 152
    {"FSS #7"},  // 153
    {"FSS #8"},  // 154
    {"FSS #9"},  // 155
    {"FSS #10"},  // 156
    {"FSS #11"},  // 157
    {"FSS #12"},  // 158
    {"FSS #13"},  // 159
    {"FSS #14"},  // 160
    {"FSS #15"},  // 161
    {"FSS #16"},  // 162
    {"FSS #17"},  // 163
    {"Toquer Duty X"},  // 164
    {"Toquer Duty Y"},  // 165
    {"Toquer Duty Z"},  // 166
    {"Wheel Speed #0"},  // 167
    {"Wheel Speed #1"},  // 168
    {"Wheel Speed #2"},  // 169
    {"Wheel Speed #3"},  // 170
    {"Wheel Current #0"},  // 171
    {"Wheel Current #1"},  // 172
    {"Wheel Current #2"},  // 173
    {"Wheel Current #3"},  // 174
    {"Wheel Temp #0"},  // 175
    {"Wheel Temp #1"},  // 176
    {"Wheel Temp #2"},  // 177
    {"Wheel Temp #3"},  // 178
    {"Y Spin Mode"},  // 179
    {"Status UKF"},  // 180
    {"Status SGP4"},  // 181
    {"Status IGRF"},  // 182
};

// BeaconType 22, FieldIndex 183..228
constexpr FieldEntry kAdcs2Fields[] = {
    {"UKF X #0"},  // 183
    {"UKF X #1"},  // 184
    {"UKF X #2"},  // 185
    {"UKF X #3"},  // 186
    {"UKF X #4"},  // 187
    {"UKF X #5"},  // 188
    {"UKF X #6"},  // 189
    {"UKF X #7"},  // 190
    {"UKF X #8"},  // 191
    {"UKF X #9"},  // 192
    {"UKF X #10"},  // 193
    {"UKF X #11"},  // 194
    {"UKF X #12"},  // 195
    {"UKF P diag #0"},  // 196
    {"UKF P diag #1"},  // 197
    {"UKF P diag #2"},  // 198
    {"UKF P diag #3"},  // 199
    {"UKF P diag #4"},  // 200
    {"UKF P diag #5"},  // 201
    {"UKF P diag #6"},  // 202
    {"UKF P diag #7"},  // 203
    {"UKF P diag #8"},  // 204
    {"UKF P diag #9"},  // 205
    {"UKF P diag #10"},  // 206
    {"UKF P diag #11"},  // 207
    {"UKF Z pred #0"},  // 208
    {"UKF Z pred #1"},  // 209
    {"UKF Z pred #2"},  // 210
    {"UKF Z pred #3"},  // 211
    {"UKF Z pred #4"},  // 212
    {"UKF Z pred #5"},  // 213
    {"UKF Z pred #6"},  // 214
    {"UKF Z pred #7"},  // 215
    {"UKF Z pred #8"},  // 216
    {"UKF Z pred #9"},  // 217
    {"UKF Z pred #10"},  // 218
    {"UKF Z pred #11"},  // 219
    {"UKF Z pred #12"},  // 220
    {"UKF in Eclipse"},  // 221
    {"Ephem JDate"},  // 222
    {"Ephem R ECI X"},  // 223
    {"Ephem R ECI Y"},  // 224
    {"Ephem R ECI Z"},  // 225
    {"Ephem V ECI X"},  // 226
    {"Ephem V ECI Y"},  // 227
    {"Ephem V ECI Z"},  // 228
};

// BeaconType 23, FieldIndex 229..263
constexpr FieldEntry kAdcs3Fields[] = {
    {"Ctrl Ref Q #0"},  // 229
    {"Ctrl Ref Q #1"},  // 230
    {"Ctrl Ref Q #2"},  // 231
    {"Ctrl Ref Q #3"},  // 232
    {"Ctrl Err Q #0"},  // 233
    {"Ctrl Err Q #1"},  // 234
    {"Ctrl Err Q #2"},  // 235
    {"Ctrl Err Q #3"},  // 236
    {"Ctrl Err Rate #0"},  // 237
    {"Ctrl Err Rate #1"},  // 238
    {"Ctrl Err Rate #2"},  // 239
    {"Ctrl M #0"},  // 240
    {"Ctrl M #1"},  // 241
    {"Ctrl M #2"},  // 242
    {"Ctrl MW Speed #0"},  // 243
    {"Ctrl MW Speed #1"},  // 244
    {"Ctrl MW Speed #2"},  // 245
    {"Ctrl MW Speed #3"},  // 246
    {"Ctrl MW Torq #0"},  // 247
    {"Ctrl MW Torq #1"},  // 248
    {"Ctrl MW Torq #2"},  // 249
    {"Ctrl MW Torq #3"},  // 250
    {"UKF Quart #0"},  // 251
    {"UKF Quart #1"},  // 252
    {"UKF Quart #2"},  // 253
    {"UKF Quart #4"},  // 254
    {"UKF W X"},  // 255
    {"UKF W Y"},  // 256
    {"UKF W Z"},  // 257
    {"Ephem R ECI X"},  // 258
    {"Ephem R ECI Y"},  // 259
    {"Ephem R ECI Z"},  // 260
    {"Ephem V ECI X"},  // 261
    {"Ephem V ECI Y"},  // 262
    {"Ephem V ECI Z"},  // 263
};

// BeaconType 24, FieldIndex 264..291
constexpr FieldEntry kAdcs4Fields[] = {
    {"GPS Pos X"},  // 264
    {"GPS Pos Y"},  // 265
    {"GPS Pos Z"},  // 266
    {"GPS Vel X"},  // 267
    {"GPS Vel Y"},  // 268
    {"GPS Vel Z"},  // 269
    {"GPS Epoch"},  // 270
    {"GP Valid"},  // 271
    {"GPS Sat"},  // 272
    {"J2 Epoch"},  // 273
    {"J2 Pos ECI X"},  // 274
    {"J2 Pos ECI Y"},  // 275
    {"J2 Pos ECI Z"},  // 276
    {"J2 Vel ECI X"},  // 277
    {"J2 Vel ECI Y"},  // 278
    {"J2 Vel ECI Z"},  // 279
    {"J2 A"},  // 280
    {"J2 N"},  // 281
    {"J2 P"},  // 282
    {"J2 Inclination"},  // 283
    {"J2 RAAN"},  // 284
    {"J2 Arg Perigee"},  // 285
    {"J2 True Anom"},  // 286
    {"J2 Ecc Anom"},  // 287
    {"J2 Mean Anom"},  // 288
    {"Status GPS"},  // 289
    {"Status J2 Ele"},  // 290
    {"Status J2 Pro"},  // 291
};

// BeaconType 25, FieldIndex 292..331
constexpr FieldEntry kAdcs5Fields[] = {
    {"Mag X"},  // 292
    {"Mag Y"},  // 293
    {"Mag Z"},  // 294
    {"Ext Mag X"},  // 295
    {"Ext Mag Y"},  // 296
    {"Ext Mag Z"},  // 297
    {"Gyro X"},  // 298
    {"Gyro Y"},  // 299
    {"Gyro Z"},  // 300
    {"Gyro Temperature"},  // 301
    {"FSS raw #0"},  // 302
    {"FSS raw #1"},  // 303
    {"FSS raw #2"},  // 304
    {"FSS raw #3"},  // 305
    {"FSS raw #4"},  // 306
    {"FSS raw #5"},  // 307
    {"FSS raw #6"},  // 308
    {"FSS raw #7"},  // 309
    {"FSS raw #8"},  // 310
    {"FSS raw #9"},  // 311
    {"FSS raw #10"},  // 312
    {"FSS raw #11"},  // 313
    {"FSS raw #12"},  // 314
    {"FSS raw #13"},  // 315
    {"FSS raw #14"},  // 316
    {"FSS raw #15"},  // 317
    {"FSS raw #16"},  // 318
    {"FSS raw #17"},  // 319
    {"FSS raw #18"},  // 320
    {"FSS raw #19"},  // 321
    {"FSS raw #20"},  // 322
    {"FSS raw #21"},  // 323
    {"FSS raw #22"},  // 324
    {"FSS raw #23"},  // 325
    {"Ephem Sun ECI X"},  // 326
    {"Ephem Sun ECI Y"},  // 327
    {"Ephem Sun ECI Z"},  // 328
    {"Ephem Mag ECI X"},  // 329
    {"Ephem Mag ECI Y"},  // 330
    {"Ephem Mag ECI Z"},  // 331
};

// BeaconType 26, FieldIndex 332..363
constexpr FieldEntry kAdcs6Fields[] = {
    {"SW Load Cont"},  // 332
    {"Filesystem mounted"},  // 333
    {"Boot Count"},  // 334
    {"Boot Cause"},  // 335
    {"Clock"},  // 336
    {"Temperature A"},  // 337
    {"Temperature B"},  // 338
    {"Power GSSB1"},  // 339
    {"Power GSSB2"},  // 340
    {"Power Flash"},  // 341
    {"Power PWM"},  // 342
    {"Current GSSB1"},  // 343
    {"Current GSSB2"},  // 344
    {"Current Flash"},  // 345
    {"Current PWM"},  // 346
    {"Ext Mag Temp"},  // 347
    {"Sunsensor Temp #0"},  // 348
    {"Sunsensor Temp #1"},  // 349
    {"Sunsensor Temp #2"},  // 350
    {"Sunsensor Temp #3"},  // 351
    {"Sunsensor Temp #4"},  // 352
    {"Sunsensor Temp #5"},  // 353
    {"Gyro Temp"},  // 354
    {"Ext Gyro Temp"},  // 355
    {"Wheel Temp #0"},  // 356
    {"Wheel Temp #1"},  // 357
    {"Wheel Temp #2"},  // 358
    {"Wheel Temp #3"},  // 359
    {"Wheel Curr #0"},  // 360
    {"Wheel Curr #1"},  // 361
    {"Wheel Curr #2"},  // 362
    {"Wheel Curr #3"},  // 363
};
// Links one beacon type to its display name and caption table. makeRanges reads only the span's
// size, while makeFlatCatalogue copies its rows.
struct BeaconEntry {
  BeaconType type;
  std::string_view name;
  std::span<const FieldEntry> fields;
};

// Row order sets the FieldIndex numbering. The sizes 11, 47, 18, 15, 49, 43, 46, 35, 28, 40 and 32
// are added up in turn, so OBC starts at 0, EPS at 11, AX100 at 58, CAM at 76 and so on, up to
// type 26 at 332. Moving a row renumbers every field after it. The order must also match
// kBeaconTypes, which is checked below.
constexpr BeaconEntry kBeacons[] = {
    {1, "OBC Beacon", kObcFields},
    {2, "EPS Beacon", kEpsFields},
    {5, "AX100 Beacon", kAx100Fields},
    {6, "CAM Beacon", kCamFields},
    {20, "ADCS Beacon 0", kAdcs0Fields},
    {21, "ADCS Sensor Beacon", kAdcsSensorFields},
    {22, "ADCS Beacon 2", kAdcs2Fields},
    {23, "ADCS Beacon 3", kAdcs3Fields},
    {24, "ADCS Beacon 4", kAdcs4Fields},
    {25, "ADCS Beacon 5", kAdcs5Fields},
    {26, "ADCS Beacon 6", kAdcs6Fields},
};
// Ties the row count to kBeaconTypeCount, which must therefore be 11. The loops below index both
// kBeacons and kBeaconTypes by the same slot, up to that count.
static_assert(std::size(kBeacons) == kBeaconTypeCount);

// Compares slot by slot and stops at the first mismatch. Being constexpr, it runs inside the
// static_assert below at compile time.
constexpr bool beaconsFollowTypeOrder() {
  for (int slot = 0; slot < kBeaconTypeCount; ++slot) {
    if (kBeacons[slot].type != kBeaconTypes[slot]) return false;
  }
  return true;
}
// makeRanges walks kBeacons, while beaconSlot, beaconTypeOf, fieldRange and beaconName use slots
// of kBeaconTypes. Rows out of order would hand one type another type's index range and name.
static_assert(beaconsFollowTypeOrder(), "kBeacons must list the types in kBeaconTypes order");

// Assigns inclusive first/last ranges by running total. Worked: slot 0 has 11 fields, giving {0,
// 10} and next = 11. Slot 1 has 47, giving {11, 57}, and slot 2 has 18, giving {58, 75}. A type
// with an empty table would get {next, next - 1}, a range whose last index is below its first.
constexpr std::array<FieldRange, kBeaconTypeCount> makeRanges() {
  std::array<FieldRange, kBeaconTypeCount> ranges{};
  int next = 0;
  for (int slot = 0; slot < kBeaconTypeCount; ++slot) {
    const int size = static_cast<int>(kBeacons[slot].fields.size());
    ranges[slot] = {next, next + size - 1};
    next += size;
  }
  return ranges;
}
constexpr auto kRanges = makeRanges();
// The table sizes sum to 364, so the last range ends at 363, and this holds only when kFieldCount
// is 364. It also means makeFlatCatalogue fills every slot of its array exactly once.
static_assert(kRanges.back().last == kFieldCount - 1, "the types must cover every field");

// Copies every row into one array in kBeacons order, the same order makeRanges counted in. A
// field's position here therefore equals the FieldIndex its type's range gives it; for example,
// the first CAM row lands at 76.
constexpr std::array<FieldEntry, kFieldCount> makeFlatCatalogue() {
  std::array<FieldEntry, kFieldCount> flat{};
  int next = 0;
  for (const BeaconEntry& beacon : kBeacons) {
    for (const FieldEntry& field : beacon.fields) flat[next++] = field;
  }
  return flat;
}
constexpr auto kCatalogue = makeFlatCatalogue();

// Accepts 0..kFieldCount - 1, that is 0..363. Negative indexes and indexes of 364 or more are
// rejected before any array is indexed.
constexpr bool validField(FieldIndex field) { return field >= 0 && field < kFieldCount; }

}  // namespace

// Linear scan of the 11 types. Because of the order check above, the slot returned indexes
// kBeaconTypes, kBeacons and kRanges alike. A type not in the list, such as 3 or 27, gives
// nullopt.
std::optional<int> beaconSlot(BeaconType type) {
  for (int slot = 0; slot < kBeaconTypeCount; ++slot) {
    if (kBeaconTypes[slot] == type) return slot;
  }
  return std::nullopt;
}

// The ranges are consecutive and rise from 0, so the first slot whose last index is at least the
// field owns it. Worked: field 100 passes the slots ending at 10, 57, 75 and 90, then stops at the
// slot ending at 139 and returns type 20.
std::optional<BeaconType> beaconTypeOf(FieldIndex field) {
  if (!validField(field)) return std::nullopt;
  for (int slot = 0; slot < kBeaconTypeCount; ++slot) {
    if (field <= kRanges[slot].last) return kBeaconTypes[slot];
  }
  // Not reached for a valid field, since the last range ends at kFieldCount - 1.
  return std::nullopt;
}

// An unknown type yields {0, -1}, whose last index is below its first, so a loop from first to
// last runs no iterations. A known type gets its own range; for example, type 6 gets {76, 90}.
FieldRange fieldRange(BeaconType type) {
  const auto slot = beaconSlot(type);
  return slot ? kRanges[*slot] : FieldRange{0, -1};
}

// Invalid indexes give an empty view rather than a read outside kCatalogue. Captions repeat across
// types; for example, Boot Count appears at 7, 42, 67, 76 and 334.
std::string_view fieldCaption(FieldIndex field) {
  return validField(field) ? kCatalogue[field].caption : std::string_view{};
}

// Returns the row's unit, for example s for field 9 (Clock) and mV for field 14. Rows with no unit
// and invalid indexes both give an empty view, so the result alone cannot tell them apart.
std::string_view fieldUnit(FieldIndex field) {
  return validField(field) ? kCatalogue[field].unit : std::string_view{};
}

// The slot comes from kBeaconTypes, but the name is read from kBeacons; for example, type 20 gives
// ADCS Beacon 0. An unknown type gives an empty view.
std::string_view beaconName(BeaconType type) {
  const auto slot = beaconSlot(type);
  return slot ? kBeacons[*slot].name : std::string_view{};
}

}  // namespace vornal::telemetry

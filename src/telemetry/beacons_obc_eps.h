/*
 * Declares the compile-time layouts of beacon types 1 and 2. Each row gives caption, unit, reader
 * and divisor, and each BeaconDefinition binds its table to a type number, display name, CSV file
 * suffix and LogLine::Once. Unlike the attitude tables, many rows here carry units (C, s, mV, mA),
 * and no row marks a triad. The catalogue numbers these types first, as FieldIndex 0..10 and
 * 11..57.
 */
#pragma once

// The on-board computer (type 1) and the power system (type 2).
//
// One line per field, in frame order from byte 17: caption, unit, reader,
// divisor, and kTriadStart where the first of three charted components stands.
// Offsets, FieldIndex values and end bytes are derived from this order.
#include "telemetry/beacon_types.h"

namespace vornal::telemetry {

// On-board computer housekeeping.
inline constexpr FieldDefinition kObcBeaconFields[] = {
    {"Power Flash",  "",    Reader::U8,       kRaw},
    {"Temperatue A", "C",   Reader::S16BE,    kTenths},
    {"Temperatue B", "C",   Reader::S16BE,    kTenths},
    {"Curr GSSB #1", "",    Reader::U16BE,    kRaw},
    {"Curr GSSB #2", "",    Reader::U16BE,    kRaw},
    {"Curr Flash",   "",    Reader::U16BE,    kRaw},
    {"Curr PWM",     "",    Reader::U16BE,    kRaw},
    {"Boot Count",   "",    Reader::U16BE,    kRaw},
    {"Boot Cause",   "",    Reader::U32BE,    kRaw},
    {"Clock",        "s",   Reader::U32BE,    kRaw},
    {"Ticks",        "",    Reader::U32BE,    kRaw},
};
// Type 1 has 11 rows, FieldIndex 0..10. Its two temperatures are S16BE with divisor kTenths and
// unit C, the only scaled rows in this file. Clock is the only row with unit s; it is FieldIndex 9
// in the catalogue, whose unit column also holds s.
inline constexpr BeaconDefinition kObcBeacon{
    BeaconType{1}, "OBC Beacon", "_obc.csv", LogLine::Once, kObcBeaconFields};

// Power system.
inline constexpr FieldDefinition kEpsBeaconFields[] = {
    {"Boost #0 Voltage", "mV",  Reader::U16BE,    kRaw},
    {"Boost #1 Voltage", "mV",  Reader::U16BE,    kRaw},
    {"Boost #3 Voltage", "mV",  Reader::U16BE,    kRaw},
    {"Battery Voltage",  "mV",  Reader::U16BE,    kRaw},
    {"Current Out #0",   "mA",  Reader::U16BE,    kRaw},
    {"Current Out #1",   "mA",  Reader::U16BE,    kRaw},
    {"Current Out #2",   "mA",  Reader::U16BE,    kRaw},
    {"Current Out #3",   "mA",  Reader::U16BE,    kRaw},
    {"Current Out #4",   "mA",  Reader::U16BE,    kRaw},
    {"Current Out #5",   "mA",  Reader::U16BE,    kRaw},
    {"Current In #1",    "mA",  Reader::U16BE,    kRaw},
    {"Current In #2",    "mA",  Reader::U16BE,    kRaw},
    {"Current In #3",    "mA",  Reader::U16BE,    kRaw},
    {"Sun Current",      "mA",  Reader::U16BE,    kRaw},
    {"System Current",   "mA",  Reader::U16BE,    kRaw},
    {"Temperature #0",   "C",   Reader::S16BE,    kRaw},
    {"Temperature #1",   "C",   Reader::S16BE,    kRaw},
    {"Temperature #2",   "C",   Reader::S16BE,    kRaw},
    {"Temperature #3",   "C",   Reader::S16BE,    kRaw},
    {"Temperature #4",   "C",   Reader::S16BE,    kRaw},
    {"Temperature #5",   "C",   Reader::S16BE,    kRaw},
    {"Ouptput Val #0",   "",    Reader::U8,       kRaw},
    {"Ouptput Val #1",   "",    Reader::U8,       kRaw},
    {"Ouptput Val #2",   "",    Reader::U8,       kRaw},
    {"Ouptput Val #3",   "",    Reader::U8,       kRaw},
    {"Ouptput Val #4",   "",    Reader::U8,       kRaw},
    {"Ouptput Val #5",   "",    Reader::U8,       kRaw},
    {"Ouptput Val #6",   "",    Reader::U8,       kRaw},
    {"Ouptput Val #7",   "",    Reader::U8,       kRaw},
    {"WDT I2C S",        "",    Reader::U16BE,    kRaw},
    {"WDT Ground S",     "",    Reader::U16BE,    kRaw},
    {"Boot Count",       "",    Reader::U16BE,    kRaw},
    {"WDT I2C Count",    "",    Reader::U32BE,    kRaw},
    {"WDT Gnd Count",    "",    Reader::U32BE,    kRaw},
    {"WDT Csp Count 0",  "",    Reader::U32BE,    kRaw},
    {"WDT Csp Count 1",  "",    Reader::U32BE,    kRaw},
    {"WDT Csp C 0",      "",    Reader::U32BE,    kRaw},
    {"WDT Csp C 1",      "",    Reader::U32BE,    kRaw},
    {"Boot Cause",       "",    Reader::U8,       kRaw},
    {"LatchUp #0",       "",    Reader::U16BE,    kRaw},
    {"LatchUp #1",       "",    Reader::U16BE,    kRaw},
    {"LatchUp #2",       "",    Reader::U16BE,    kRaw},
    {"LatchUp #3",       "",    Reader::U16BE,    kRaw},
    {"LatchUp #4",       "",    Reader::U16BE,    kRaw},
    {"LatchUp #5",       "",    Reader::U16BE,    kRaw},
    {"Battery Mode",     "",    Reader::U8,       kRaw},
    {"PPT Mode",         "",    Reader::U8,       kRaw},
};
// Type 2 has 47 rows, FieldIndex 11..57. Its six temperatures carry unit C like the computer's,
// but are read with divisor kRaw rather than kTenths. Boot Cause is a single U8 here, where type 1
// reads it as U32BE, so one caption can differ in width between types. Battery Voltage is row 4,
// so its FieldIndex is 11 + 3 = 14.
inline constexpr BeaconDefinition kEpsBeacon{
    BeaconType{2}, "EPS Beacon", "_eps.csv", LogLine::Once, kEpsBeaconFields};

}  // namespace vornal::telemetry

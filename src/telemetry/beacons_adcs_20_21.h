/*
 * Declares, as compile-time tables, how beacon types 20 and 21 are laid out. Each FieldDefinition
 * row pairs a caption and unit with the reader for its bytes and a divisor. Each BeaconDefinition
 * binds a type number, display name, CSV file suffix, log-line mode and its row table. Every row
 * in both tables has an empty unit and divisor kRaw. field_catalogue.cpp keeps its own caption
 * tables for the same types, in the same order, numbering them FieldIndex 91..139 for type 20 and
 * 140..182 for type 21. A row added, dropped or moved here leaves those literal tables, and the
 * FieldIndex numbers they yield, unchanged.
 */
#pragma once

// Attitude system state (type 20) and its raw sensors (type 21).
//
// One line per field, in frame order from byte 17: caption, unit, reader,
// divisor, and kTriadStart where the first of three charted components stands.
// Offsets, FieldIndex values and end bytes are derived from this order.
#include "telemetry/beacon_types.h"

namespace vornal::telemetry {

// Attitude system state.
inline constexpr FieldDefinition kAdcsBeacon0Fields[] = {
    {"Ext Mag Temp",     "",    Reader::FloatBE,  kRaw},
    {"MagField X",       "",    Reader::FloatBE,  kRaw, kTriadStart},
    {"MagField Y",       "",    Reader::FloatBE,  kRaw},
    {"MagField Z",       "",    Reader::FloatBE,  kRaw},
    {"Ext Mag X",        "",    Reader::FloatBE,  kRaw, kTriadStart},
    {"Ext Mag Y",        "",    Reader::FloatBE,  kRaw},
    {"Ext Mag Z",        "",    Reader::FloatBE,  kRaw},
    {"SunSensor #0",     "",    Reader::FloatBE,  kRaw},
    {"SunSensor #1",     "",    Reader::FloatBE,  kRaw},
    {"SunSensor #2",     "",    Reader::FloatBE,  kRaw},
    {"SunSensor #3",     "",    Reader::FloatBE,  kRaw},
    {"SunSensor #4",     "",    Reader::FloatBE,  kRaw},
    {"SunSensor #5",     "",    Reader::FloatBE,  kRaw},
    {"SunSens Temp #0",  "",    Reader::FloatBE,  kRaw},
    {"SunSens Temp #1",  "",    Reader::FloatBE,  kRaw},
    {"SunSens Temp #2",  "",    Reader::FloatBE,  kRaw},
    {"SunSens Temp #3",  "",    Reader::FloatBE,  kRaw},
    {"SunSens Temp #4",  "",    Reader::FloatBE,  kRaw},
    {"SunSens Temp #5",  "",    Reader::FloatBE,  kRaw},
    {"Gyro X",           "",    Reader::FloatBE,  kRaw, kTriadStart},
    {"Gyro Y",           "",    Reader::FloatBE,  kRaw},
    {"Gyro Z",           "",    Reader::FloatBE,  kRaw},
    {"Gyro Trend X",     "",    Reader::FloatBE,  kRaw, kTriadStart},
    {"Gyro Trend Y",     "",    Reader::FloatBE,  kRaw},
    {"Gyro Trend Z",     "",    Reader::FloatBE,  kRaw},
    {"Gyro Temperature", "",    Reader::FloatBE,  kRaw},
    {"Torquer Duty X",   "",    Reader::FloatBE,  kRaw},
    {"Torquer Duty Y",   "",    Reader::FloatBE,  kRaw},
    {"Torquer Duty Z",   "",    Reader::FloatBE,  kRaw},
    {"Magn Status",      "",    Reader::S8,       kRaw},
    {"Ext Magn Status",  "",    Reader::S8,       kRaw},
    {"CSS Status",       "",    Reader::S8,       kRaw},
    {"Gyro Status",      "",    Reader::S8,       kRaw},
    {"Bdot Status",      "",    Reader::S8,       kRaw},
    {"RUN Status",       "",    Reader::S8,       kRaw},
    {"Looptime",         "",    Reader::U16BE,    kRaw},
    {"Max Looptime",     "",    Reader::U16BE,    kRaw},
    {"Bdot Rate #0",     "",    Reader::FloatBE,  kRaw},
    {"Bdot Rate #1",     "",    Reader::FloatBE,  kRaw},
    {"Bdot dMag #0",     "",    Reader::FloatBE,  kRaw, kTriadStart},
    {"Bdot dMag #1",     "",    Reader::FloatBE,  kRaw},
    {"Bdot dMag #2",     "",    Reader::FloatBE,  kRaw},
    {"Bdot Detumb",      "",    Reader::U8,       kRaw},
    {"ACS Mode",         "",    Reader::S8,       kRaw},
    {"ACC DMode",        "",    Reader::S8,       kRaw},
    {"ADS Mode",         "",    Reader::S8,       kRaw},
    {"ADS DMode",        "",    Reader::S8,       kRaw},
    {"Ephem Mode",       "",    Reader::S8,       kRaw},
    {"Ephem DMode",      "",    Reader::S8,       kRaw},
};
// Type 20 has 49 rows, matching catalogue FieldIndex 91..139 row for row. For example, Gyro X is
// the 20th row, so its FieldIndex is 91 + 19 = 110. Five rows open a charted triad: MagField X,
// Ext Mag X, Gyro X, Gyro Trend X and Bdot dMag #0, each followed by its two companions. The
// Torquer Duty X, Y and Z rows carry no kTriadStart and so are not grouped. LogLine::Once writes
// the debug line a single time, where the camera beacon uses Twice.
inline constexpr BeaconDefinition kAdcsBeacon0{
    BeaconType{20}, "ADCS Beacon 0", "_adcs0.csv", LogLine::Once, kAdcsBeacon0Fields};

// Raw attitude sensors.
inline constexpr FieldDefinition kAdcsSensorBeaconFields[] = {
    {"Ext Mag #0",       "",    Reader::FloatBE,  kRaw, kTriadStart},
    {"Ext Mag #1",       "",    Reader::FloatBE,  kRaw},
    {"Ext Mag #2",       "",    Reader::FloatBE,  kRaw},
    {"Gyro X",           "",    Reader::FloatBE,  kRaw, kTriadStart},
    {"Gyro Y",           "",    Reader::FloatBE,  kRaw},
    {"Gyro Z",           "",    Reader::FloatBE,  kRaw},
    {"FSS #0",           "",    Reader::FloatBE,  kRaw},
    {"FSS #1",           "",    Reader::FloatBE,  kRaw},
    {"FSS #2",           "",    Reader::FloatBE,  kRaw},
    {"FSS #3",           "",    Reader::FloatBE,  kRaw},
    {"FSS #4",           "",    Reader::FloatBE,  kRaw},
    {"FSS #5",           "",    Reader::FloatBE,  kRaw},
    {"FSS #6",           "",    Reader::FloatBE,  kRaw},
    {"FSS #7",           "",    Reader::FloatBE,  kRaw},
    {"FSS #8",           "",    Reader::FloatBE,  kRaw},
    {"FSS #9",           "",    Reader::FloatBE,  kRaw},
    {"FSS #10",          "",    Reader::FloatBE,  kRaw},
    {"FSS #11",          "",    Reader::FloatBE,  kRaw},
    {"FSS #12",          "",    Reader::FloatBE,  kRaw},
    {"FSS #13",          "",    Reader::FloatBE,  kRaw},
    {"FSS #14",          "",    Reader::FloatBE,  kRaw},
    {"FSS #15",          "",    Reader::FloatBE,  kRaw},
    {"FSS #16",          "",    Reader::FloatBE,  kRaw},
    {"FSS #17",          "",    Reader::FloatBE,  kRaw},
    {"Toquer Duty X",    "",    Reader::FloatBE,  kRaw, kTriadStart},
    {"Toquer Duty Y",    "",    Reader::FloatBE,  kRaw},
    {"Toquer Duty Z",    "",    Reader::FloatBE,  kRaw},
    {"Wheel Speed #0",   "",    Reader::FloatBE,  kRaw},
    {"Wheel Speed #1",   "",    Reader::FloatBE,  kRaw},
    {"Wheel Speed #2",   "",    Reader::FloatBE,  kRaw},
    {"Wheel Speed #3",   "",    Reader::FloatBE,  kRaw},
    {"Wheel Current #0", "",    Reader::S16BE,    kRaw},
    {"Wheel Current #1", "",    Reader::S16BE,    kRaw},
    {"Wheel Current #2", "",    Reader::S16BE,    kRaw},
    {"Wheel Current #3", "",    Reader::S16BE,    kRaw},
    {"Wheel Temp #0",    "",    Reader::U16BE,    kRaw},
    {"Wheel Temp #1",    "",    Reader::U16BE,    kRaw},
    {"Wheel Temp #2",    "",    Reader::U16BE,    kRaw},
    {"Wheel Temp #3",    "",    Reader::U16BE,    kRaw},
    {"Y Spin Mode",      "",    Reader::S8,       kRaw},
    {"Status UKF",       "",    Reader::S8,       kRaw},
    {"Status SGP4",      "",    Reader::S8,       kRaw},
    {"Status IGRF",      "",    Reader::S8,       kRaw},
};
// Type 21 has 43 rows, mapped to FieldIndex 140..182. The first 31 rows read FloatBE. Four S16BE
// wheel currents, four U16BE wheel temperatures and four S8 mode or status bytes then close the
// frame. Three rows start a triad: Ext Mag #0, Gyro X and Toquer Duty X. The 18 FSS rows and the
// four-member wheel groups carry no triad mark.
inline constexpr BeaconDefinition kAdcsSensorBeacon{
    BeaconType{21}, "ADCS Sensor Beacon", "_adcs_sensor.csv", LogLine::Once, kAdcsSensorBeaconFields};

}  // namespace vornal::telemetry

/*
 * Declares the compile-time layouts of beacon types 22 and 23 as caption, unit, reader and divisor
 * rows. A BeaconDefinition binds each table to its type number, display name, CSV file suffix and
 * log-line mode. Every row in both tables has an empty unit, divisor kRaw and no kTriadStart, so
 * neither type has charted triads, even where captions run X, Y, Z. The catalogue in
 * field_catalogue.cpp gives these types FieldIndex 183..228 and 229..263 from its own caption
 * tables in the same order.
 */
#pragma once

// Attitude estimator (type 22) and controller (type 23).
//
// One line per field, in frame order from byte 17: caption, unit, reader,
// divisor, and kTriadStart where the first of three charted components stands.
// Offsets, FieldIndex values and end bytes are derived from this order.
#include "telemetry/beacon_types.h"

namespace vornal::telemetry {

// Attitude estimator.
inline constexpr FieldDefinition kAdcsBeacon2Fields[] = {
    {"UKF X #0",       "",    Reader::FloatBE,  kRaw},
    {"UKF X #1",       "",    Reader::FloatBE,  kRaw},
    {"UKF X #2",       "",    Reader::FloatBE,  kRaw},
    {"UKF X #3",       "",    Reader::FloatBE,  kRaw},
    {"UKF X #4",       "",    Reader::FloatBE,  kRaw},
    {"UKF X #5",       "",    Reader::FloatBE,  kRaw},
    {"UKF X #6",       "",    Reader::FloatBE,  kRaw},
    {"UKF X #7",       "",    Reader::FloatBE,  kRaw},
    {"UKF X #8",       "",    Reader::FloatBE,  kRaw},
    {"UKF X #9",       "",    Reader::FloatBE,  kRaw},
    {"UKF X #10",      "",    Reader::FloatBE,  kRaw},
    {"UKF X #11",      "",    Reader::FloatBE,  kRaw},
    {"UKF X #12",      "",    Reader::FloatBE,  kRaw},
    {"UKF P diag #0",  "",    Reader::FloatBE,  kRaw},
    {"UKF P diag #1",  "",    Reader::FloatBE,  kRaw},
    {"UKF P diag #2",  "",    Reader::FloatBE,  kRaw},
    {"UKF P diag #3",  "",    Reader::FloatBE,  kRaw},
    {"UKF P diag #4",  "",    Reader::FloatBE,  kRaw},
    {"UKF P diag #5",  "",    Reader::FloatBE,  kRaw},
    {"UKF P diag #6",  "",    Reader::FloatBE,  kRaw},
    {"UKF P diag #7",  "",    Reader::FloatBE,  kRaw},
    {"UKF P diag #8",  "",    Reader::FloatBE,  kRaw},
    {"UKF P diag #9",  "",    Reader::FloatBE,  kRaw},
    {"UKF P diag #10", "",    Reader::FloatBE,  kRaw},
    {"UKF P diag #11", "",    Reader::FloatBE,  kRaw},
    {"UKF Z pred #0",  "",    Reader::FloatBE,  kRaw},
    {"UKF Z pred #1",  "",    Reader::FloatBE,  kRaw},
    {"UKF Z pred #2",  "",    Reader::FloatBE,  kRaw},
    {"UKF Z pred #3",  "",    Reader::FloatBE,  kRaw},
    {"UKF Z pred #4",  "",    Reader::FloatBE,  kRaw},
    {"UKF Z pred #5",  "",    Reader::FloatBE,  kRaw},
    {"UKF Z pred #6",  "",    Reader::FloatBE,  kRaw},
    {"UKF Z pred #7",  "",    Reader::FloatBE,  kRaw},
    {"UKF Z pred #8",  "",    Reader::FloatBE,  kRaw},
    {"UKF Z pred #9",  "",    Reader::FloatBE,  kRaw},
    {"UKF Z pred #10", "",    Reader::FloatBE,  kRaw},
    {"UKF Z pred #11", "",    Reader::FloatBE,  kRaw},
    {"UKF Z pred #12", "",    Reader::FloatBE,  kRaw},
    {"UKF in Eclipse", "",    Reader::U8,       kRaw},
    {"Ephem JDate",    "",    Reader::DoubleBE, kRaw},
    {"Ephem R ECI X",  "",    Reader::FloatBE,  kRaw},
    {"Ephem R ECI Y",  "",    Reader::FloatBE,  kRaw},
    {"Ephem R ECI Z",  "",    Reader::FloatBE,  kRaw},
    {"Ephem V ECI X",  "",    Reader::FloatBE,  kRaw},
    {"Ephem V ECI Y",  "",    Reader::FloatBE,  kRaw},
    {"Ephem V ECI Z",  "",    Reader::FloatBE,  kRaw},
};
// Type 22 has 46 rows: 13 UKF X, 12 UKF P diag and 13 UKF Z pred floats, then a U8 eclipse flag.
// Next comes the table's only DoubleBE row, Ephem JDate, followed by six ECI position and velocity
// floats. Ephem JDate is row 40, so its catalogue FieldIndex is 183 + 39 = 222.
inline constexpr BeaconDefinition kAdcsBeacon2{
    BeaconType{22}, "ADCS Beacon 2", "_adcs2.csv", LogLine::Once, kAdcsBeacon2Fields};

// Attitude controller.
inline constexpr FieldDefinition kAdcsBeacon3Fields[] = {
    {"Ctrl Ref Q #0",    "",    Reader::FloatBE,  kRaw},
    {"Ctrl Ref Q #1",    "",    Reader::FloatBE,  kRaw},
    {"Ctrl Ref Q #2",    "",    Reader::FloatBE,  kRaw},
    {"Ctrl Ref Q #3",    "",    Reader::FloatBE,  kRaw},
    {"Ctrl Err Q #0",    "",    Reader::FloatBE,  kRaw},
    {"Ctrl Err Q #1",    "",    Reader::FloatBE,  kRaw},
    {"Ctrl Err Q #2",    "",    Reader::FloatBE,  kRaw},
    {"Ctrl Err Q #3",    "",    Reader::FloatBE,  kRaw},
    {"Ctrl Err Rate #0", "",    Reader::FloatBE,  kRaw},
    {"Ctrl Err Rate #1", "",    Reader::FloatBE,  kRaw},
    {"Ctrl Err Rate #2", "",    Reader::FloatBE,  kRaw},
    {"Ctrl M #0",        "",    Reader::FloatBE,  kRaw},
    {"Ctrl M #1",        "",    Reader::FloatBE,  kRaw},
    {"Ctrl M #2",        "",    Reader::FloatBE,  kRaw},
    {"Ctrl MW Speed #0", "",    Reader::FloatBE,  kRaw},
    {"Ctrl MW Speed #1", "",    Reader::FloatBE,  kRaw},
    {"Ctrl MW Speed #2", "",    Reader::FloatBE,  kRaw},
    {"Ctrl MW Speed #3", "",    Reader::FloatBE,  kRaw},
    {"Ctrl MW Torq #0",  "",    Reader::FloatBE,  kRaw},
    {"Ctrl MW Torq #1",  "",    Reader::FloatBE,  kRaw},
    {"Ctrl MW Torq #2",  "",    Reader::FloatBE,  kRaw},
    {"Ctrl MW Torq #3",  "",    Reader::FloatBE,  kRaw},
    {"UKF Quart #0",     "",    Reader::FloatBE,  kRaw},
    {"UKF Quart #1",     "",    Reader::FloatBE,  kRaw},
    {"UKF Quart #2",     "",    Reader::FloatBE,  kRaw},
    {"UKF Quart #4",     "",    Reader::FloatBE,  kRaw},
    {"UKF W X",          "",    Reader::FloatBE,  kRaw},
    {"UKF W Y",          "",    Reader::FloatBE,  kRaw},
    {"UKF W Z",          "",    Reader::FloatBE,  kRaw},
    {"Ephem R ECI X",    "",    Reader::FloatBE,  kRaw},
    {"Ephem R ECI Y",    "",    Reader::FloatBE,  kRaw},
    {"Ephem R ECI Z",    "",    Reader::FloatBE,  kRaw},
    {"Ephem V ECI X",    "",    Reader::FloatBE,  kRaw},
    {"Ephem V ECI Y",    "",    Reader::FloatBE,  kRaw},
    {"Ephem V ECI Z",    "",    Reader::FloatBE,  kRaw},
};
// Type 23 has 35 rows, all FloatBE, mapped to FieldIndex 229..263. Its last six rows reuse the
// captions Ephem R ECI X through Ephem V ECI Z that type 22 also carries. Captions are therefore
// not unique across types; only the FieldIndex (258..263 here, against 223..228 in type 22) tells
// them apart.
inline constexpr BeaconDefinition kAdcsBeacon3{
    BeaconType{23}, "ADCS Beacon 3", "_adcs3.csv", LogLine::Once, kAdcsBeacon3Fields};

}  // namespace vornal::telemetry

/*
 * Declares the compile-time layouts of beacon types 24, 25 and 26. Each row gives a caption, an
 * empty unit, the reader for its bytes and a divisor. Each BeaconDefinition binds its row table to
 * a type number, display name, CSV file suffix and LogLine::Once. field_catalogue.cpp numbers the
 * same captions, in the same order, as FieldIndex 264..291, 292..331 and 332..363. The last of
 * these is the final index of the whole catalogue, so type 26 is the last type there. Triad marks
 * appear only in types 24 and 25.
 */
#pragma once

// GPS and orbit propagator (type 24), sensor vectors (type 25) and attitude
// system housekeeping (type 26).
//
// One line per field, in frame order from byte 17: caption, unit, reader,
// divisor, and kTriadStart where the first of three charted components stands.
// Offsets, FieldIndex values and end bytes are derived from this order.
#include "telemetry/beacon_types.h"

namespace vornal::telemetry {

// GPS and orbit propagator.
inline constexpr FieldDefinition kAdcsBeacon4Fields[] = {
    {"GPS Pos X",      "",    Reader::FloatBE,  kRaw, kTriadStart},
    {"GPS Pos Y",      "",    Reader::FloatBE,  kRaw},
    {"GPS Pos Z",      "",    Reader::FloatBE,  kRaw},
    {"GPS Vel X",      "",    Reader::FloatBE,  kRaw, kTriadStart},
    {"GPS Vel Y",      "",    Reader::FloatBE,  kRaw},
    {"GPS Vel Z",      "",    Reader::FloatBE,  kRaw},
    {"GPS Epoch",      "",    Reader::U32BE,    kRaw},
    {"GP Valid",       "",    Reader::U8,       kRaw},
    {"GPS Sat",        "",    Reader::U8,       kRaw},
    {"J2 Epoch",       "",    Reader::DoubleBE, kRaw},
    {"J2 Pos ECI X",   "",    Reader::FloatBE,  kRaw, kTriadStart},
    {"J2 Pos ECI Y",   "",    Reader::FloatBE,  kRaw},
    {"J2 Pos ECI Z",   "",    Reader::FloatBE,  kRaw},
    {"J2 Vel ECI X",   "",    Reader::FloatBE,  kRaw, kTriadStart},
    {"J2 Vel ECI Y",   "",    Reader::FloatBE,  kRaw},
    {"J2 Vel ECI Z",   "",    Reader::FloatBE,  kRaw},
    {"J2 A",           "",    Reader::FloatBE,  kRaw},
    {"J2 N",           "",    Reader::FloatBE,  kRaw},
    {"J2 P",           "",    Reader::FloatBE,  kRaw},
    {"J2 Inclination", "",    Reader::FloatBE,  kRaw},
    {"J2 RAAN",        "",    Reader::FloatBE,  kRaw},
    {"J2 Arg Perigee", "",    Reader::FloatBE,  kRaw},
    {"J2 True Anom",   "",    Reader::FloatBE,  kRaw},
    {"J2 Ecc Anom",    "",    Reader::FloatBE,  kRaw},
    {"J2 Mean Anom",   "",    Reader::FloatBE,  kRaw},
    {"Status GPS",     "",    Reader::S8,       kRaw},
    {"Status J2 Ele",  "",    Reader::S8,       kRaw},
    {"Status J2 Pro",  "",    Reader::S8,       kRaw},
};
// Type 24 has 28 rows holding four triads: GPS position, GPS velocity, J2 ECI position and J2 ECI
// velocity. Its readers vary more than in the other attitude tables: GPS Epoch is U32BE, GP Valid
// and GPS Sat are U8, and J2 Epoch is DoubleBE. The orbital elements are FloatBE and the three
// statuses are S8. J2 Pos ECI X is row 11, so its FieldIndex is 264 + 10 = 274.
inline constexpr BeaconDefinition kAdcsBeacon4{
    BeaconType{24}, "ADCS Beacon 4", "_adcs4.csv", LogLine::Once, kAdcsBeacon4Fields};

// Sensor vectors.
inline constexpr FieldDefinition kAdcsBeacon5Fields[] = {
    {"Mag X",            "",    Reader::FloatBE,  kRaw, kTriadStart},
    {"Mag Y",            "",    Reader::FloatBE,  kRaw},
    {"Mag Z",            "",    Reader::FloatBE,  kRaw},
    {"Ext Mag X",        "",    Reader::FloatBE,  kRaw, kTriadStart},
    {"Ext Mag Y",        "",    Reader::FloatBE,  kRaw},
    {"Ext Mag Z",        "",    Reader::FloatBE,  kRaw},
    {"Gyro X",           "",    Reader::FloatBE,  kRaw, kTriadStart},
    {"Gyro Y",           "",    Reader::FloatBE,  kRaw},
    {"Gyro Z",           "",    Reader::FloatBE,  kRaw},
    {"Gyro Temperature", "",    Reader::FloatBE,  kRaw},
    {"FSS raw #0",       "",    Reader::U16BE,    kRaw},
    {"FSS raw #1",       "",    Reader::U16BE,    kRaw},
    {"FSS raw #2",       "",    Reader::U16BE,    kRaw},
    {"FSS raw #3",       "",    Reader::U16BE,    kRaw},
    {"FSS raw #4",       "",    Reader::U16BE,    kRaw},
    {"FSS raw #5",       "",    Reader::U16BE,    kRaw},
    {"FSS raw #6",       "",    Reader::U16BE,    kRaw},
    {"FSS raw #7",       "",    Reader::U16BE,    kRaw},
    {"FSS raw #8",       "",    Reader::U16BE,    kRaw},
    {"FSS raw #9",       "",    Reader::U16BE,    kRaw},
    {"FSS raw #10",      "",    Reader::U16BE,    kRaw},
    {"FSS raw #11",      "",    Reader::U16BE,    kRaw},
    {"FSS raw #12",      "",    Reader::U16BE,    kRaw},
    {"FSS raw #13",      "",    Reader::U16BE,    kRaw},
    {"FSS raw #14",      "",    Reader::U16BE,    kRaw},
    {"FSS raw #15",      "",    Reader::U16BE,    kRaw},
    {"FSS raw #16",      "",    Reader::U16BE,    kRaw},
    {"FSS raw #17",      "",    Reader::U16BE,    kRaw},
    {"FSS raw #18",      "",    Reader::U16BE,    kRaw},
    {"FSS raw #19",      "",    Reader::U16BE,    kRaw},
    {"FSS raw #20",      "",    Reader::U16BE,    kRaw},
    {"FSS raw #21",      "",    Reader::U16BE,    kRaw},
    {"FSS raw #22",      "",    Reader::U16BE,    kRaw},
    {"FSS raw #23",      "",    Reader::U16BE,    kRaw},
    {"Ephem Sun ECI X",  "",    Reader::FloatBE,  kRaw, kTriadStart},
    {"Ephem Sun ECI Y",  "",    Reader::FloatBE,  kRaw},
    {"Ephem Sun ECI Z",  "",    Reader::FloatBE,  kRaw},
    {"Ephem Mag ECI X",  "",    Reader::FloatBE,  kRaw, kTriadStart},
    {"Ephem Mag ECI Y",  "",    Reader::FloatBE,  kRaw},
    {"Ephem Mag ECI Z",  "",    Reader::FloatBE,  kRaw},
};
// Type 25 has 40 rows. It opens with three FloatBE triads (Mag, Ext Mag, Gyro), then Gyro
// Temperature and 24 U16BE raw FSS readings. Two more triads follow, for the ephemeris Sun and
// magnetic vectors, making five in all. FSS raw #0 is row 11, giving FieldIndex 292 + 10 = 302,
// and FSS raw #23 is row 34, giving FieldIndex 325.
inline constexpr BeaconDefinition kAdcsBeacon5{
    BeaconType{25}, "ADCS Beacon 5", "_adcs5.csv", LogLine::Once, kAdcsBeacon5Fields};

// Attitude system housekeeping.
inline constexpr FieldDefinition kAdcsBeacon6Fields[] = {
    {"SW Load Cont",       "",    Reader::U16BE,    kRaw},
    {"Filesystem mounted", "",    Reader::U8,       kRaw},
    {"Boot Count",         "",    Reader::U16BE,    kRaw},
    {"Boot Cause",         "",    Reader::U32BE,    kRaw},
    {"Clock",              "",    Reader::U32BE,    kRaw},
    {"Temperature A",      "",    Reader::S16BE,    kTenths},
    {"Temperature B",      "",    Reader::S16BE,    kTenths},
    {"Power GSSB1",        "",    Reader::U8,       kRaw},
    {"Power GSSB2",        "",    Reader::U8,       kRaw},
    {"Power Flash",        "",    Reader::U8,       kRaw},
    {"Power PWM",          "",    Reader::U8,       kRaw},
    {"Current GSSB1",      "",    Reader::S16BE,    kRaw},
    {"Current GSSB2",      "",    Reader::S16BE,    kRaw},
    {"Current Flash",      "",    Reader::S16BE,    kRaw},
    {"Current PWM",        "",    Reader::S16BE,    kRaw},
    {"Ext Mag Temp",       "",    Reader::FloatBE,  kRaw},
    {"Sunsensor Temp #0",  "",    Reader::FloatBE,  kRaw},
    {"Sunsensor Temp #1",  "",    Reader::FloatBE,  kRaw},
    {"Sunsensor Temp #2",  "",    Reader::FloatBE,  kRaw},
    {"Sunsensor Temp #3",  "",    Reader::FloatBE,  kRaw},
    {"Sunsensor Temp #4",  "",    Reader::FloatBE,  kRaw},
    {"Sunsensor Temp #5",  "",    Reader::FloatBE,  kRaw},
    {"Gyro Temp",          "",    Reader::FloatBE,  kRaw},
    {"Ext Gyro Temp",      "",    Reader::FloatBE,  kRaw},
    {"Wheel Temp #0",      "",    Reader::S16BE,    kRaw},
    {"Wheel Temp #1",      "",    Reader::S16BE,    kRaw},
    {"Wheel Temp #2",      "",    Reader::S16BE,    kRaw},
    {"Wheel Temp #3",      "",    Reader::S16BE,    kRaw},
    {"Wheel Curr #0",      "",    Reader::S16BE,    kRaw},
    {"Wheel Curr #1",      "",    Reader::S16BE,    kRaw},
    {"Wheel Curr #2",      "",    Reader::S16BE,    kRaw},
    {"Wheel Curr #3",      "",    Reader::S16BE,    kRaw},
};
// Type 26 has 32 rows and no triads. Temperature A and B are the only rows in the attitude beacons
// with divisor kTenths; every other row there uses kRaw. Its wheel temperatures are read as S16BE,
// where type 21 reads its wheel temperatures as U16BE. Its last row, Wheel Curr #3, is FieldIndex
// 363, the highest index in the catalogue.
inline constexpr BeaconDefinition kAdcsBeacon6{
    BeaconType{26}, "ADCS Beacon 6", "_adcs6.csv", LogLine::Once, kAdcsBeacon6Fields};

}  // namespace vornal::telemetry

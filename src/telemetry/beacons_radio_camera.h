#pragma once

// The AX100 radio (type 5) and the camera (type 6).
//
// One line per field, in frame order from byte 17: caption, unit, reader,
// divisor, and kTriadStart where the first of three charted components stands.
// Offsets, FieldIndex values and end bytes are derived from this order.
#include "telemetry/beacon_types.h"

namespace vornal::telemetry {

// AX100 radio.
inline constexpr FieldDefinition kAx100BeaconFields[] = {
    {"Board Temperature", "C",   Reader::S16BE,    kTenths},
    {"PA Temperature",    "C",   Reader::S16BE,    kTenths},
    {"Last RSSI",         "dBm", Reader::S16BE,    kRaw},
    {"Last RF Err",       "Hz",  Reader::S16BE,    kRaw},
    {"TX Count",          "",    Reader::U32BE,    kRaw},
    {"RX Count",          "",    Reader::U32BE,    kRaw},
    {"TX Bytes",          "",    Reader::U32BE,    kRaw},
    {"RX Bytes",          "",    Reader::U32BE,    kRaw},
    {"Active Config",     "",    Reader::S8,       kRaw},
    {"Boot Count",        "",    Reader::U16BE,    kRaw},
    {"Boot Cause",        "",    Reader::U32BE,    kRaw},
    {"Last Contact",      "",    Reader::U32BE,    kRaw},
    {"Background Noise",  "dBm", Reader::S16BE,    kRaw},
    {"TX Duty",           "",    Reader::U8,       kRaw},
    {"Total TX Count",    "",    Reader::U32BE,    kRaw},
    {"Total RX Count",    "",    Reader::U32BE,    kRaw},
    {"Total TX Bytes",    "",    Reader::U32BE,    kRaw},
    {"Total RX Bytes",    "",    Reader::U32BE,    kRaw},
};
inline constexpr BeaconDefinition kAx100Beacon{
    BeaconType{5}, "AX100 Beacon", "_ax100.csv", LogLine::Once, kAx100BeaconFields};

// Camera: the one beacon with little-endian words and a 64-bit integer.
// Its debug log line is written twice.
inline constexpr FieldDefinition kCamBeaconFields[] = {
    {"Boot Count",     "",    Reader::U32BE,    kRaw},
    {"Image Count",    "",    Reader::U32BE,    kRaw},
    {"Unix Time",      "",    Reader::U64BE,    kRaw},
    {"Uptime",         "",    Reader::U32BE,    kRaw},
    {"Loads",          "",    Reader::U8,       kRaw},
    {"Free RAM",       "",    Reader::U32BE,    kRaw},
    {"Procs",          "",    Reader::U16BE,    kRaw},
    {"Temperature #1", "",    Reader::S16BE,    kRaw},
    {"Temperature #2", "",    Reader::S16LE,    kRaw},
    {"I Core",         "",    Reader::U16BE,    kRaw},
    {"I DDR",          "",    Reader::U16BE,    kRaw},
    {"I VCC",          "",    Reader::U16BE,    kRaw},
    {"VDD Core",       "",    Reader::U16BE,    kRaw},
    {"VDD IODDR",      "",    Reader::U16LE,    kRaw},
    {"VCC",            "",    Reader::U16BE,    kRaw},
};
inline constexpr BeaconDefinition kCamBeacon{
    BeaconType{6}, "CAM Beacon", "_cam.csv", LogLine::Twice, kCamBeaconFields};

}  // namespace vornal::telemetry

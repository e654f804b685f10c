// The AX100 radio (type 5) and the camera (type 6). The camera beacon is the
// one layout with little-endian words and a 64-bit integer.
//
// Row: {first byte, reader, divisor, field}; the comment is the field's caption
// and unit. Rows are in field order and packed from byte 17.
#include <string>
#include <string_view>

#include "telemetry/beacon_layouts.h"
#include "telemetry/layout_tables.h"

namespace vornal::telemetry {
namespace {

// Type 5, AX100 radio beacon: bytes 17..70.
constexpr FieldLayout kAx100BeaconFields[] = {
    { 17, Reader::S16BE,    kTenths,  58},  // Board Temperature [C]
    { 19, Reader::S16BE,    kTenths,  59},  // PA Temperature [C]
    { 21, Reader::S16BE,    kRaw,     60},  // Last RSSI [dBm]
    { 23, Reader::S16BE,    kRaw,     61},  // Last RF Err [Hz]
    { 25, Reader::U32BE,    kRaw,     62},  // TX Count
    { 29, Reader::U32BE,    kRaw,     63},  // RX Count
    { 33, Reader::U32BE,    kRaw,     64},  // TX Bytes
    { 37, Reader::U32BE,    kRaw,     65},  // RX Bytes
    { 41, Reader::S8,       kRaw,     66},  // Active Config
    { 42, Reader::U16BE,    kRaw,     67},  // Boot Count
    { 44, Reader::U32BE,    kRaw,     68},  // Boot Cause
    { 48, Reader::U32BE,    kRaw,     69},  // Last Contact
    { 52, Reader::S16BE,    kRaw,     70},  // Background Noise [dBm]
    { 54, Reader::U8,       kRaw,     71},  // TX Duty
    { 55, Reader::U32BE,    kRaw,     72},  // Total TX Count
    { 59, Reader::U32BE,    kRaw,     73},  // Total RX Count
    { 63, Reader::U32BE,    kRaw,     74},  // Total TX Bytes
    { 67, Reader::U32BE,    kRaw,     75},  // Total RX Bytes
};

// Type 6, camera beacon: bytes 17..59.
constexpr FieldLayout kCamBeaconFields[] = {
    { 17, Reader::U32BE,    kRaw,     76},  // Boot Count
    { 21, Reader::U32BE,    kRaw,     77},  // Image Count
    { 25, Reader::U64BE,    kRaw,     78},  // Unix Time
    { 33, Reader::U32BE,    kRaw,     79},  // Uptime
    { 37, Reader::U8,       kRaw,     80},  // Loads
    { 38, Reader::U32BE,    kRaw,     81},  // Free RAM
    { 42, Reader::U16BE,    kRaw,     82},  // Procs
    { 44, Reader::S16BE,    kRaw,     83},  // Temperature #1
    { 46, Reader::S16LE,    kRaw,     84},  // Temperature #2
    { 48, Reader::U16BE,    kRaw,     85},  // I Core
    { 50, Reader::U16BE,    kRaw,     86},  // I DDR
    { 52, Reader::U16BE,    kRaw,     87},  // I VCC
    { 54, Reader::U16BE,    kRaw,     88},  // VDD Core
    { 56, Reader::U16LE,    kRaw,     89},  // VDD IODDR
    { 58, Reader::U16BE,    kRaw,     90},  // VCC
};

}  // namespace

constexpr BeaconLayout kAx100BeaconLayout{
    .type = 5, .lastByte = 70, .fields = kAx100BeaconFields};
constexpr BeaconLayout kCamBeaconLayout{
    .type = 6, .lastByte = 59, .fields = kCamBeaconFields};

void decodeAx100Beacon(const FrameBuffer& frame, const std::string& rxTimestamp,
                       RecordStore& store) {
  decodeBeacon(kAx100BeaconLayout, frame, rxTimestamp, store);
}

void decodeCamBeacon(const FrameBuffer& frame, const std::string& rxTimestamp, RecordStore& store,
                     std::string& debugLog, std::string_view logLine) {
  // The camera beacon logs its frame a second time, before the record is
  // asked for, so the line stands even when a full list drops the beacon.
  debugLog.append(logLine);
  decodeBeacon(kCamBeaconLayout, frame, rxTimestamp, store);
}

}  // namespace vornal::telemetry

// Housekeeping of the on-board computer (type 1) and the power system (type 2).
//
// Row: {first byte, reader, divisor, field}; the comment is the field's caption
// and unit. Rows are in field order and packed from byte 17.
#include <string>

#include "telemetry/beacon_layouts.h"
#include "telemetry/layout_tables.h"

namespace vornal::telemetry {
namespace {

// Type 1, OBC beacon: bytes 17..43.
constexpr FieldLayout kObcBeaconFields[] = {
    { 17, Reader::U8,       kRaw,      0},  // Power Flash
    { 18, Reader::S16BE,    kTenths,   1},  // Temperatue A [C]
    { 20, Reader::S16BE,    kTenths,   2},  // Temperatue B [C]
    { 22, Reader::U16BE,    kRaw,      3},  // Curr GSSB #1
    { 24, Reader::U16BE,    kRaw,      4},  // Curr GSSB #2
    { 26, Reader::U16BE,    kRaw,      5},  // Curr Flash
    { 28, Reader::U16BE,    kRaw,      6},  // Curr PWM
    { 30, Reader::U16BE,    kRaw,      7},  // Boot Count
    { 32, Reader::U32BE,    kRaw,      8},  // Boot Cause
    { 36, Reader::U32BE,    kRaw,      9},  // Clock [s]
    { 40, Reader::U32BE,    kRaw,     10},  // Ticks
};

// Type 2, EPS beacon: bytes 17..111.
constexpr FieldLayout kEpsBeaconFields[] = {
    { 17, Reader::U16BE,    kRaw,     11},  // Boost #0 Voltage [mV]
    { 19, Reader::U16BE,    kRaw,     12},  // Boost #1 Voltage [mV]
    { 21, Reader::U16BE,    kRaw,     13},  // Boost #3 Voltage [mV]
    { 23, Reader::U16BE,    kRaw,     14},  // Battery Voltage [mV]
    { 25, Reader::U16BE,    kRaw,     15},  // Current Out #0 [mA]
    { 27, Reader::U16BE,    kRaw,     16},  // Current Out #1 [mA]
    { 29, Reader::U16BE,    kRaw,     17},  // Current Out #2 [mA]
    { 31, Reader::U16BE,    kRaw,     18},  // Current Out #3 [mA]
    { 33, Reader::U16BE,    kRaw,     19},  // Current Out #4 [mA]
    { 35, Reader::U16BE,    kRaw,     20},  // Current Out #5 [mA]
    { 37, Reader::U16BE,    kRaw,     21},  // Current In #1 [mA]
    { 39, Reader::U16BE,    kRaw,     22},  // Current In #2 [mA]
    { 41, Reader::U16BE,    kRaw,     23},  // Current In #3 [mA]
    { 43, Reader::U16BE,    kRaw,     24},  // Sun Current [mA]
    { 45, Reader::U16BE,    kRaw,     25},  // System Current [mA]
    { 47, Reader::S16BE,    kRaw,     26},  // Temperature #0 [C]
    { 49, Reader::S16BE,    kRaw,     27},  // Temperature #1 [C]
    { 51, Reader::S16BE,    kRaw,     28},  // Temperature #2 [C]
    { 53, Reader::S16BE,    kRaw,     29},  // Temperature #3 [C]
    { 55, Reader::S16BE,    kRaw,     30},  // Temperature #4 [C]
    { 57, Reader::S16BE,    kRaw,     31},  // Temperature #5 [C]
    { 59, Reader::U8,       kRaw,     32},  // Ouptput Val #0
    { 60, Reader::U8,       kRaw,     33},  // Ouptput Val #1
    { 61, Reader::U8,       kRaw,     34},  // Ouptput Val #2
    { 62, Reader::U8,       kRaw,     35},  // Ouptput Val #3
    { 63, Reader::U8,       kRaw,     36},  // Ouptput Val #4
    { 64, Reader::U8,       kRaw,     37},  // Ouptput Val #5
    { 65, Reader::U8,       kRaw,     38},  // Ouptput Val #6
    { 66, Reader::U8,       kRaw,     39},  // Ouptput Val #7
    { 67, Reader::U16BE,    kRaw,     40},  // WDT I2C S
    { 69, Reader::U16BE,    kRaw,     41},  // WDT Ground S
    { 71, Reader::U16BE,    kRaw,     42},  // Boot Count
    { 73, Reader::U32BE,    kRaw,     43},  // WDT I2C Count
    { 77, Reader::U32BE,    kRaw,     44},  // WDT Gnd Count
    { 81, Reader::U32BE,    kRaw,     45},  // WDT Csp Count 0
    { 85, Reader::U32BE,    kRaw,     46},  // WDT Csp Count 1
    { 89, Reader::U32BE,    kRaw,     47},  // WDT Csp C 0
    { 93, Reader::U32BE,    kRaw,     48},  // WDT Csp C 1
    { 97, Reader::U8,       kRaw,     49},  // Boot Cause
    { 98, Reader::U16BE,    kRaw,     50},  // LatchUp #0
    {100, Reader::U16BE,    kRaw,     51},  // LatchUp #1
    {102, Reader::U16BE,    kRaw,     52},  // LatchUp #2
    {104, Reader::U16BE,    kRaw,     53},  // LatchUp #3
    {106, Reader::U16BE,    kRaw,     54},  // LatchUp #4
    {108, Reader::U16BE,    kRaw,     55},  // LatchUp #5
    {110, Reader::U8,       kRaw,     56},  // Battery Mode
    {111, Reader::U8,       kRaw,     57},  // PPT Mode
};

}  // namespace

constexpr BeaconLayout kObcBeaconLayout{
    .type = 1, .lastByte = 43, .fields = kObcBeaconFields};
constexpr BeaconLayout kEpsBeaconLayout{
    .type = 2, .lastByte = 111, .fields = kEpsBeaconFields};

void decodeObcBeacon(const FrameBuffer& frame, const std::string& rxTimestamp, RecordStore& store) {
  decodeBeacon(kObcBeaconLayout, frame, rxTimestamp, store);
}

void decodeEpsBeacon(const FrameBuffer& frame, const std::string& rxTimestamp, RecordStore& store) {
  decodeBeacon(kEpsBeaconLayout, frame, rxTimestamp, store);
}

}  // namespace vornal::telemetry

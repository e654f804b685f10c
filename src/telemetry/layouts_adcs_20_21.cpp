// Attitude system state (type 20) and its raw sensors (type 21).
//
// Row: {first byte, reader, divisor, field}; the comment is the field's caption
// and unit. Rows are in field order and packed from byte 17.
#include <string>

#include "telemetry/beacon_layouts.h"
#include "telemetry/layout_tables.h"

namespace vornal::telemetry {
namespace {

// Type 20, ADCS beacon 0: bytes 17..169.
constexpr FieldLayout kAdcsBeacon0Fields[] = {
    { 17, Reader::FloatBE,  kRaw,     91},  // Ext Mag Temp
    { 21, Reader::FloatBE,  kRaw,     92},  // MagField X
    { 25, Reader::FloatBE,  kRaw,     93},  // MagField Y
    { 29, Reader::FloatBE,  kRaw,     94},  // MagField Z
    { 33, Reader::FloatBE,  kRaw,     95},  // Ext Mag X
    { 37, Reader::FloatBE,  kRaw,     96},  // Ext Mag Y
    { 41, Reader::FloatBE,  kRaw,     97},  // Ext Mag Z
    { 45, Reader::FloatBE,  kRaw,     98},  // SunSensor #0
    { 49, Reader::FloatBE,  kRaw,     99},  // SunSensor #1
    { 53, Reader::FloatBE,  kRaw,    100},  // SunSensor #2
    { 57, Reader::FloatBE,  kRaw,    101},  // SunSensor #3
    { 61, Reader::FloatBE,  kRaw,    102},  // SunSensor #4
    { 65, Reader::FloatBE,  kRaw,    103},  // SunSensor #5
    { 69, Reader::FloatBE,  kRaw,    104},  // SunSens Temp #0
    { 73, Reader::FloatBE,  kRaw,    105},  // SunSens Temp #1
    { 77, Reader::FloatBE,  kRaw,    106},  // SunSens Temp #2
    { 81, Reader::FloatBE,  kRaw,    107},  // SunSens Temp #3
    { 85, Reader::FloatBE,  kRaw,    108},  // SunSens Temp #4
    { 89, Reader::FloatBE,  kRaw,    109},  // SunSens Temp #5
    { 93, Reader::FloatBE,  kRaw,    110},  // Gyro X
    { 97, Reader::FloatBE,  kRaw,    111},  // Gyro Y
    {101, Reader::FloatBE,  kRaw,    112},  // Gyro Z
    {105, Reader::FloatBE,  kRaw,    113},  // Gyro Trend X
    {109, Reader::FloatBE,  kRaw,    114},  // Gyro Trend Y
    {113, Reader::FloatBE,  kRaw,    115},  // Gyro Trend Z
    {117, Reader::FloatBE,  kRaw,    116},  // Gyro Temperature
    {121, Reader::FloatBE,  kRaw,    117},  // Torquer Duty X
    {125, Reader::FloatBE,  kRaw,    118},  // Torquer Duty Y
    {129, Reader::FloatBE,  kRaw,    119},  // Torquer Duty Z
    {133, Reader::S8,       kRaw,    120},  // Magn Status
    {134, Reader::S8,       kRaw,    121},  // Ext Magn Status
    {135, Reader::S8,       kRaw,    122},  // CSS Status
    {136, Reader::S8,       kRaw,    123},  // Gyro Status
    {137, Reader::S8,       kRaw,    124},  // Bdot Status
    {138, Reader::S8,       kRaw,    125},  // RUN Status
    {139, Reader::U16BE,    kRaw,    126},  // Looptime
    {141, Reader::U16BE,    kRaw,    127},  // Max Looptime
    {143, Reader::FloatBE,  kRaw,    128},  // Bdot Rate #0
    {147, Reader::FloatBE,  kRaw,    129},  // Bdot Rate #1
    {151, Reader::FloatBE,  kRaw,    130},  // Bdot dMag #0
    {155, Reader::FloatBE,  kRaw,    131},  // Bdot dMag #1
    {159, Reader::FloatBE,  kRaw,    132},  // Bdot dMag #2
    {163, Reader::U8,       kRaw,    133},  // Bdot Detumb
    {164, Reader::S8,       kRaw,    134},  // ACS Mode
    {165, Reader::S8,       kRaw,    135},  // ACC DMode
    {166, Reader::S8,       kRaw,    136},  // ADS Mode
    {167, Reader::S8,       kRaw,    137},  // ADS DMode
    {168, Reader::S8,       kRaw,    138},  // Ephem Mode
    {169, Reader::S8,       kRaw,    139},  // Ephem DMode
};

// Type 21, ADCS sensor beacon: bytes 17..160.
constexpr FieldLayout kAdcsSensorBeaconFields[] = {
    { 17, Reader::FloatBE,  kRaw,    140},  // Ext Mag #0
    { 21, Reader::FloatBE,  kRaw,    141},  // Ext Mag #1
    { 25, Reader::FloatBE,  kRaw,    142},  // Ext Mag #2
    { 29, Reader::FloatBE,  kRaw,    143},  // Gyro X
    { 33, Reader::FloatBE,  kRaw,    144},  // Gyro Y
    { 37, Reader::FloatBE,  kRaw,    145},  // Gyro Z
    { 41, Reader::FloatBE,  kRaw,    146},  // FSS #0
    { 45, Reader::FloatBE,  kRaw,    147},  // FSS #1
    { 49, Reader::FloatBE,  kRaw,    148},  // FSS #2
    { 53, Reader::FloatBE,  kRaw,    149},  // FSS #3
    { 57, Reader::FloatBE,  kRaw,    150},  // FSS #4
    { 61, Reader::FloatBE,  kRaw,    151},  // FSS #5
    { 65, Reader::FloatBE,  kRaw,    152},  // FSS #6
    { 69, Reader::FloatBE,  kRaw,    153},  // FSS #7
    { 73, Reader::FloatBE,  kRaw,    154},  // FSS #8
    { 77, Reader::FloatBE,  kRaw,    155},  // FSS #9
    { 81, Reader::FloatBE,  kRaw,    156},  // FSS #10
    { 85, Reader::FloatBE,  kRaw,    157},  // FSS #11
    { 89, Reader::FloatBE,  kRaw,    158},  // FSS #12
    { 93, Reader::FloatBE,  kRaw,    159},  // FSS #13
    { 97, Reader::FloatBE,  kRaw,    160},  // FSS #14
    {101, Reader::FloatBE,  kRaw,    161},  // FSS #15
    {105, Reader::FloatBE,  kRaw,    162},  // FSS #16
    {109, Reader::FloatBE,  kRaw,    163},  // FSS #17
    {113, Reader::FloatBE,  kRaw,    164},  // Toquer Duty X
    {117, Reader::FloatBE,  kRaw,    165},  // Toquer Duty Y
    {121, Reader::FloatBE,  kRaw,    166},  // Toquer Duty Z
    {125, Reader::FloatBE,  kRaw,    167},  // Wheel Speed #0
    {129, Reader::FloatBE,  kRaw,    168},  // Wheel Speed #1
    {133, Reader::FloatBE,  kRaw,    169},  // Wheel Speed #2
    {137, Reader::FloatBE,  kRaw,    170},  // Wheel Speed #3
    {141, Reader::S16BE,    kRaw,    171},  // Wheel Current #0
    {143, Reader::S16BE,    kRaw,    172},  // Wheel Current #1
    {145, Reader::S16BE,    kRaw,    173},  // Wheel Current #2
    {147, Reader::S16BE,    kRaw,    174},  // Wheel Current #3
    {149, Reader::U16BE,    kRaw,    175},  // Wheel Temp #0
    {151, Reader::U16BE,    kRaw,    176},  // Wheel Temp #1
    {153, Reader::U16BE,    kRaw,    177},  // Wheel Temp #2
    {155, Reader::U16BE,    kRaw,    178},  // Wheel Temp #3
    {157, Reader::S8,       kRaw,    179},  // Y Spin Mode
    {158, Reader::S8,       kRaw,    180},  // Status UKF
    {159, Reader::S8,       kRaw,    181},  // Status SGP4
    {160, Reader::S8,       kRaw,    182},  // Status IGRF
};

}  // namespace

constexpr BeaconLayout kAdcsBeacon0Layout{
    .type = 20, .lastByte = 169, .fields = kAdcsBeacon0Fields};
constexpr BeaconLayout kAdcsSensorBeaconLayout{
    .type = 21, .lastByte = 160, .fields = kAdcsSensorBeaconFields};

void decodeAdcsBeacon0(const FrameBuffer& frame, const std::string& rxTimestamp,
                       RecordStore& store) {
  decodeBeacon(kAdcsBeacon0Layout, frame, rxTimestamp, store);
}

void decodeAdcsSensorBeacon(const FrameBuffer& frame, const std::string& rxTimestamp,
                            RecordStore& store) {
  decodeBeacon(kAdcsSensorBeaconLayout, frame, rxTimestamp, store);
}

}  // namespace vornal::telemetry

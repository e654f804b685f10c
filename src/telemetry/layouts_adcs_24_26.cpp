// GPS and orbit propagator (type 24), sensor vectors (type 25) and attitude
// system housekeeping (type 26).
//
// Row: {first byte, reader, divisor, field}; the comment is the field's caption
// and unit. Rows are in field order and packed from byte 17.
#include <string>

#include "telemetry/beacon_layouts.h"
#include "telemetry/layout_tables.h"

namespace vornal::telemetry {
namespace {

// Type 24, ADCS beacon 4: bytes 17..117.
constexpr FieldLayout kAdcsBeacon4Fields[] = {
    { 17, Reader::FloatBE,  kRaw,    264},  // GPS Pos X
    { 21, Reader::FloatBE,  kRaw,    265},  // GPS Pos Y
    { 25, Reader::FloatBE,  kRaw,    266},  // GPS Pos Z
    { 29, Reader::FloatBE,  kRaw,    267},  // GPS Vel X
    { 33, Reader::FloatBE,  kRaw,    268},  // GPS Vel Y
    { 37, Reader::FloatBE,  kRaw,    269},  // GPS Vel Z
    { 41, Reader::U32BE,    kRaw,    270},  // GPS Epoch
    { 45, Reader::U8,       kRaw,    271},  // GP Valid
    { 46, Reader::U8,       kRaw,    272},  // GPS Sat
    { 47, Reader::DoubleBE, kRaw,    273},  // J2 Epoch
    { 55, Reader::FloatBE,  kRaw,    274},  // J2 Pos ECI X
    { 59, Reader::FloatBE,  kRaw,    275},  // J2 Pos ECI Y
    { 63, Reader::FloatBE,  kRaw,    276},  // J2 Pos ECI Z
    { 67, Reader::FloatBE,  kRaw,    277},  // J2 Vel ECI X
    { 71, Reader::FloatBE,  kRaw,    278},  // J2 Vel ECI Y
    { 75, Reader::FloatBE,  kRaw,    279},  // J2 Vel ECI Z
    { 79, Reader::FloatBE,  kRaw,    280},  // J2 A
    { 83, Reader::FloatBE,  kRaw,    281},  // J2 N
    { 87, Reader::FloatBE,  kRaw,    282},  // J2 P
    { 91, Reader::FloatBE,  kRaw,    283},  // J2 Inclination
    { 95, Reader::FloatBE,  kRaw,    284},  // J2 RAAN
    { 99, Reader::FloatBE,  kRaw,    285},  // J2 Arg Perigee
    {103, Reader::FloatBE,  kRaw,    286},  // J2 True Anom
    {107, Reader::FloatBE,  kRaw,    287},  // J2 Ecc Anom
    {111, Reader::FloatBE,  kRaw,    288},  // J2 Mean Anom
    {115, Reader::S8,       kRaw,    289},  // Status GPS
    {116, Reader::S8,       kRaw,    290},  // Status J2 Ele
    {117, Reader::S8,       kRaw,    291},  // Status J2 Pro
};

// Type 25, ADCS beacon 5: bytes 17..128.
constexpr FieldLayout kAdcsBeacon5Fields[] = {
    { 17, Reader::FloatBE,  kRaw,    292},  // Mag X
    { 21, Reader::FloatBE,  kRaw,    293},  // Mag Y
    { 25, Reader::FloatBE,  kRaw,    294},  // Mag Z
    { 29, Reader::FloatBE,  kRaw,    295},  // Ext Mag X
    { 33, Reader::FloatBE,  kRaw,    296},  // Ext Mag Y
    { 37, Reader::FloatBE,  kRaw,    297},  // Ext Mag Z
    { 41, Reader::FloatBE,  kRaw,    298},  // Gyro X
    { 45, Reader::FloatBE,  kRaw,    299},  // Gyro Y
    { 49, Reader::FloatBE,  kRaw,    300},  // Gyro Z
    { 53, Reader::FloatBE,  kRaw,    301},  // Gyro Temperature
    { 57, Reader::U16BE,    kRaw,    302},  // FSS raw #0
    { 59, Reader::U16BE,    kRaw,    303},  // FSS raw #1
    { 61, Reader::U16BE,    kRaw,    304},  // FSS raw #2
    { 63, Reader::U16BE,    kRaw,    305},  // FSS raw #3
    { 65, Reader::U16BE,    kRaw,    306},  // FSS raw #4
    { 67, Reader::U16BE,    kRaw,    307},  // FSS raw #5
    { 69, Reader::U16BE,    kRaw,    308},  // FSS raw #6
    { 71, Reader::U16BE,    kRaw,    309},  // FSS raw #7
    { 73, Reader::U16BE,    kRaw,    310},  // FSS raw #8
    { 75, Reader::U16BE,    kRaw,    311},  // FSS raw #9
    { 77, Reader::U16BE,    kRaw,    312},  // FSS raw #10
    { 79, Reader::U16BE,    kRaw,    313},  // FSS raw #11
    { 81, Reader::U16BE,    kRaw,    314},  // FSS raw #12
    { 83, Reader::U16BE,    kRaw,    315},  // FSS raw #13
    { 85, Reader::U16BE,    kRaw,    316},  // FSS raw #14
    { 87, Reader::U16BE,    kRaw,    317},  // FSS raw #15
    { 89, Reader::U16BE,    kRaw,    318},  // FSS raw #16
    { 91, Reader::U16BE,    kRaw,    319},  // FSS raw #17
    { 93, Reader::U16BE,    kRaw,    320},  // FSS raw #18
    { 95, Reader::U16BE,    kRaw,    321},  // FSS raw #19
    { 97, Reader::U16BE,    kRaw,    322},  // FSS raw #20
    { 99, Reader::U16BE,    kRaw,    323},  // FSS raw #21
    {101, Reader::U16BE,    kRaw,    324},  // FSS raw #22
    {103, Reader::U16BE,    kRaw,    325},  // FSS raw #23
    {105, Reader::FloatBE,  kRaw,    326},  // Ephem Sun ECI X
    {109, Reader::FloatBE,  kRaw,    327},  // Ephem Sun ECI Y
    {113, Reader::FloatBE,  kRaw,    328},  // Ephem Sun ECI Z
    {117, Reader::FloatBE,  kRaw,    329},  // Ephem Mag ECI X
    {121, Reader::FloatBE,  kRaw,    330},  // Ephem Mag ECI Y
    {125, Reader::FloatBE,  kRaw,    331},  // Ephem Mag ECI Z
};

// Type 26, ADCS beacon 6: bytes 17..97.
constexpr FieldLayout kAdcsBeacon6Fields[] = {
    { 17, Reader::U16BE,    kRaw,    332},  // SW Load Cont
    { 19, Reader::U8,       kRaw,    333},  // Filesystem mounted
    { 20, Reader::U16BE,    kRaw,    334},  // Boot Count
    { 22, Reader::U32BE,    kRaw,    335},  // Boot Cause
    { 26, Reader::U32BE,    kRaw,    336},  // Clock
    { 30, Reader::S16BE,    kTenths, 337},  // Temperature A
    { 32, Reader::S16BE,    kTenths, 338},  // Temperature B
    { 34, Reader::U8,       kRaw,    339},  // Power GSSB1
    { 35, Reader::U8,       kRaw,    340},  // Power GSSB2
    { 36, Reader::U8,       kRaw,    341},  // Power Flash
    { 37, Reader::U8,       kRaw,    342},  // Power PWM
    { 38, Reader::S16BE,    kRaw,    343},  // Current GSSB1
    { 40, Reader::S16BE,    kRaw,    344},  // Current GSSB2
    { 42, Reader::S16BE,    kRaw,    345},  // Current Flash
    { 44, Reader::S16BE,    kRaw,    346},  // Current PWM
    { 46, Reader::FloatBE,  kRaw,    347},  // Ext Mag Temp
    { 50, Reader::FloatBE,  kRaw,    348},  // Sunsensor Temp #0
    { 54, Reader::FloatBE,  kRaw,    349},  // Sunsensor Temp #1
    { 58, Reader::FloatBE,  kRaw,    350},  // Sunsensor Temp #2
    { 62, Reader::FloatBE,  kRaw,    351},  // Sunsensor Temp #3
    { 66, Reader::FloatBE,  kRaw,    352},  // Sunsensor Temp #4
    { 70, Reader::FloatBE,  kRaw,    353},  // Sunsensor Temp #5
    { 74, Reader::FloatBE,  kRaw,    354},  // Gyro Temp
    { 78, Reader::FloatBE,  kRaw,    355},  // Ext Gyro Temp
    { 82, Reader::S16BE,    kRaw,    356},  // Wheel Temp #0
    { 84, Reader::S16BE,    kRaw,    357},  // Wheel Temp #1
    { 86, Reader::S16BE,    kRaw,    358},  // Wheel Temp #2
    { 88, Reader::S16BE,    kRaw,    359},  // Wheel Temp #3
    { 90, Reader::S16BE,    kRaw,    360},  // Wheel Curr #0
    { 92, Reader::S16BE,    kRaw,    361},  // Wheel Curr #1
    { 94, Reader::S16BE,    kRaw,    362},  // Wheel Curr #2
    { 96, Reader::S16BE,    kRaw,    363},  // Wheel Curr #3
};

}  // namespace

constexpr BeaconLayout kAdcsBeacon4Layout{
    .type = 24, .lastByte = 117, .fields = kAdcsBeacon4Fields};
constexpr BeaconLayout kAdcsBeacon5Layout{
    .type = 25, .lastByte = 128, .fields = kAdcsBeacon5Fields};
constexpr BeaconLayout kAdcsBeacon6Layout{
    .type = 26, .lastByte = 97, .fields = kAdcsBeacon6Fields};

void decodeAdcsBeacon4(const FrameBuffer& frame, const std::string& rxTimestamp,
                       RecordStore& store) {
  decodeBeacon(kAdcsBeacon4Layout, frame, rxTimestamp, store);
}

void decodeAdcsBeacon5(const FrameBuffer& frame, const std::string& rxTimestamp,
                       RecordStore& store) {
  decodeBeacon(kAdcsBeacon5Layout, frame, rxTimestamp, store);
}

void decodeAdcsBeacon6(const FrameBuffer& frame, const std::string& rxTimestamp,
                       RecordStore& store) {
  decodeBeacon(kAdcsBeacon6Layout, frame, rxTimestamp, store);
}

}  // namespace vornal::telemetry

// Attitude estimator (type 22) and controller (type 23).
//
// Row: {first byte, reader, divisor, field}; the comment is the field's caption
// and unit. Rows are in field order and packed from byte 17.
#include <string>

#include "telemetry/beacon_layouts.h"
#include "telemetry/layout_tables.h"

namespace vornal::telemetry {
namespace {

// Type 22, ADCS beacon 2: bytes 17..201.
constexpr FieldLayout kAdcsBeacon2Fields[] = {
    { 17, Reader::FloatBE,  kRaw,    183},  // UKF X #0
    { 21, Reader::FloatBE,  kRaw,    184},  // UKF X #1
    { 25, Reader::FloatBE,  kRaw,    185},  // UKF X #2
    { 29, Reader::FloatBE,  kRaw,    186},  // UKF X #3
    { 33, Reader::FloatBE,  kRaw,    187},  // UKF X #4
    { 37, Reader::FloatBE,  kRaw,    188},  // UKF X #5
    { 41, Reader::FloatBE,  kRaw,    189},  // UKF X #6
    { 45, Reader::FloatBE,  kRaw,    190},  // UKF X #7
    { 49, Reader::FloatBE,  kRaw,    191},  // UKF X #8
    { 53, Reader::FloatBE,  kRaw,    192},  // UKF X #9
    { 57, Reader::FloatBE,  kRaw,    193},  // UKF X #10
    { 61, Reader::FloatBE,  kRaw,    194},  // UKF X #11
    { 65, Reader::FloatBE,  kRaw,    195},  // UKF X #12
    { 69, Reader::FloatBE,  kRaw,    196},  // UKF P diag #0
    { 73, Reader::FloatBE,  kRaw,    197},  // UKF P diag #1
    { 77, Reader::FloatBE,  kRaw,    198},  // UKF P diag #2
    { 81, Reader::FloatBE,  kRaw,    199},  // UKF P diag #3
    { 85, Reader::FloatBE,  kRaw,    200},  // UKF P diag #4
    { 89, Reader::FloatBE,  kRaw,    201},  // UKF P diag #5
    { 93, Reader::FloatBE,  kRaw,    202},  // UKF P diag #6
    { 97, Reader::FloatBE,  kRaw,    203},  // UKF P diag #7
    {101, Reader::FloatBE,  kRaw,    204},  // UKF P diag #8
    {105, Reader::FloatBE,  kRaw,    205},  // UKF P diag #9
    {109, Reader::FloatBE,  kRaw,    206},  // UKF P diag #10
    {113, Reader::FloatBE,  kRaw,    207},  // UKF P diag #11
    {117, Reader::FloatBE,  kRaw,    208},  // UKF Z pred #0
    {121, Reader::FloatBE,  kRaw,    209},  // UKF Z pred #1
    {125, Reader::FloatBE,  kRaw,    210},  // UKF Z pred #2
    {129, Reader::FloatBE,  kRaw,    211},  // UKF Z pred #3
    {133, Reader::FloatBE,  kRaw,    212},  // UKF Z pred #4
    {137, Reader::FloatBE,  kRaw,    213},  // UKF Z pred #5
    {141, Reader::FloatBE,  kRaw,    214},  // UKF Z pred #6
    {145, Reader::FloatBE,  kRaw,    215},  // UKF Z pred #7
    {149, Reader::FloatBE,  kRaw,    216},  // UKF Z pred #8
    {153, Reader::FloatBE,  kRaw,    217},  // UKF Z pred #9
    {157, Reader::FloatBE,  kRaw,    218},  // UKF Z pred #10
    {161, Reader::FloatBE,  kRaw,    219},  // UKF Z pred #11
    {165, Reader::FloatBE,  kRaw,    220},  // UKF Z pred #12
    {169, Reader::U8,       kRaw,    221},  // UKF in Eclipse
    {170, Reader::DoubleBE, kRaw,    222},  // Ephem JDate
    {178, Reader::FloatBE,  kRaw,    223},  // Ephem R ECI X
    {182, Reader::FloatBE,  kRaw,    224},  // Ephem R ECI Y
    {186, Reader::FloatBE,  kRaw,    225},  // Ephem R ECI Z
    {190, Reader::FloatBE,  kRaw,    226},  // Ephem V ECI X
    {194, Reader::FloatBE,  kRaw,    227},  // Ephem V ECI Y
    {198, Reader::FloatBE,  kRaw,    228},  // Ephem V ECI Z
};

// Type 23, ADCS beacon 3: bytes 17..156.
constexpr FieldLayout kAdcsBeacon3Fields[] = {
    { 17, Reader::FloatBE,  kRaw,    229},  // Ctrl Ref Q #0
    { 21, Reader::FloatBE,  kRaw,    230},  // Ctrl Ref Q #1
    { 25, Reader::FloatBE,  kRaw,    231},  // Ctrl Ref Q #2
    { 29, Reader::FloatBE,  kRaw,    232},  // Ctrl Ref Q #3
    { 33, Reader::FloatBE,  kRaw,    233},  // Ctrl Err Q #0
    { 37, Reader::FloatBE,  kRaw,    234},  // Ctrl Err Q #1
    { 41, Reader::FloatBE,  kRaw,    235},  // Ctrl Err Q #2
    { 45, Reader::FloatBE,  kRaw,    236},  // Ctrl Err Q #3
    { 49, Reader::FloatBE,  kRaw,    237},  // Ctrl Err Rate #0
    { 53, Reader::FloatBE,  kRaw,    238},  // Ctrl Err Rate #1
    { 57, Reader::FloatBE,  kRaw,    239},  // Ctrl Err Rate #2
    { 61, Reader::FloatBE,  kRaw,    240},  // Ctrl M #0
    { 65, Reader::FloatBE,  kRaw,    241},  // Ctrl M #1
    { 69, Reader::FloatBE,  kRaw,    242},  // Ctrl M #2
    { 73, Reader::FloatBE,  kRaw,    243},  // Ctrl MW Speed #0
    { 77, Reader::FloatBE,  kRaw,    244},  // Ctrl MW Speed #1
    { 81, Reader::FloatBE,  kRaw,    245},  // Ctrl MW Speed #2
    { 85, Reader::FloatBE,  kRaw,    246},  // Ctrl MW Speed #3
    { 89, Reader::FloatBE,  kRaw,    247},  // Ctrl MW Torq #0
    { 93, Reader::FloatBE,  kRaw,    248},  // Ctrl MW Torq #1
    { 97, Reader::FloatBE,  kRaw,    249},  // Ctrl MW Torq #2
    {101, Reader::FloatBE,  kRaw,    250},  // Ctrl MW Torq #3
    {105, Reader::FloatBE,  kRaw,    251},  // UKF Quart #0
    {109, Reader::FloatBE,  kRaw,    252},  // UKF Quart #1
    {113, Reader::FloatBE,  kRaw,    253},  // UKF Quart #2
    {117, Reader::FloatBE,  kRaw,    254},  // UKF Quart #4
    {121, Reader::FloatBE,  kRaw,    255},  // UKF W X
    {125, Reader::FloatBE,  kRaw,    256},  // UKF W Y
    {129, Reader::FloatBE,  kRaw,    257},  // UKF W Z
    {133, Reader::FloatBE,  kRaw,    258},  // Ephem R ECI X
    {137, Reader::FloatBE,  kRaw,    259},  // Ephem R ECI Y
    {141, Reader::FloatBE,  kRaw,    260},  // Ephem R ECI Z
    {145, Reader::FloatBE,  kRaw,    261},  // Ephem V ECI X
    {149, Reader::FloatBE,  kRaw,    262},  // Ephem V ECI Y
    {153, Reader::FloatBE,  kRaw,    263},  // Ephem V ECI Z
};

}  // namespace

constexpr BeaconLayout kAdcsBeacon2Layout{
    .type = 22, .lastByte = 201, .fields = kAdcsBeacon2Fields};
constexpr BeaconLayout kAdcsBeacon3Layout{
    .type = 23, .lastByte = 156, .fields = kAdcsBeacon3Fields};

void decodeAdcsBeacon2(const FrameBuffer& frame, const std::string& rxTimestamp,
                       RecordStore& store) {
  decodeBeacon(kAdcsBeacon2Layout, frame, rxTimestamp, store);
}

void decodeAdcsBeacon3(const FrameBuffer& frame, const std::string& rxTimestamp,
                       RecordStore& store) {
  decodeBeacon(kAdcsBeacon3Layout, frame, rxTimestamp, store);
}

}  // namespace vornal::telemetry

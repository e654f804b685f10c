#pragma once

#include <string>
#include <string_view>

#include "telemetry/beacon_types.h"

// The beacon layouts as a Kaitai Struct description (.ksy), so that other
// decoders (the Kaitai compiler's targets, the telemetry networks' dashboards)
// read the frames as this program does. Generated from the beacon definitions,
// never written by hand.
namespace vornal::exports {

// "obc_beacon", "adcs_sensor_beacon", ...: the CSV suffix's name and "_beacon";
// empty for an unknown type.
std::string ksyTypeName(telemetry::BeaconType type);

// The Kaitai type of a reader: "u1", "s2le", "f8", ...
std::string_view ksyReaderType(telemetry::Reader reader);

// The whole description: the frame's header bytes 0..16, then a body switched
// on the type byte into one type per beacon. Fields with a divisor are read as
// "<name>_raw" and given as a value instance "<name>"; the top-level doc maps
// every value to its path (":field <name>: body.<name>").
std::string ksyDescription();

}  // namespace vornal::exports

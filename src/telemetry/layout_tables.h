#pragma once

#include "telemetry/beacon_layouts.h"

// The eleven layout tables, each defined in the source of its group and shared
// with the lookups of beacon_layouts.cpp. Internal to src/telemetry.
namespace vornal::telemetry {

extern const BeaconLayout kObcBeaconLayout;         // type 1
extern const BeaconLayout kEpsBeaconLayout;         // type 2
extern const BeaconLayout kAx100BeaconLayout;       // type 5
extern const BeaconLayout kCamBeaconLayout;         // type 6
extern const BeaconLayout kAdcsBeacon0Layout;       // type 20
extern const BeaconLayout kAdcsSensorBeaconLayout;  // type 21
extern const BeaconLayout kAdcsBeacon2Layout;       // type 22
extern const BeaconLayout kAdcsBeacon3Layout;       // type 23
extern const BeaconLayout kAdcsBeacon4Layout;       // type 24
extern const BeaconLayout kAdcsBeacon5Layout;       // type 25
extern const BeaconLayout kAdcsBeacon6Layout;       // type 26

}  // namespace vornal::telemetry

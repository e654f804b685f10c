#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "telemetry/beacon_definitions.h"
#include "telemetry/frame_buffer.h"
#include "tools/pass_generator.h"

// A generated pass with values placed on and beyond the limits of
// kLimitsPassLimits, and the rows a check of it must give, worked out by hand.
namespace vornal::test_support {

inline constexpr const char* kLimitsPassLimits =
    "# test limits\n"
    "obc.temperatue_a = -20 -10 50 60\n"
    "eps.battery_voltage = 6500 7000 - -\n"
    "adcs0.ext_mag_temp = - - 10 -\n";

inline constexpr int kLimitsPassCount = 5;  // beacons of every type

struct PlacedValue {
  int type;
  int position;      // 1-based among the type's beacons
  int fieldOfType;   // the field's place in its type's list
  double raw;        // what goes into the frame
  const char* name;
  const char* value;  // as the outputs give it; nullptr: inside its limits
  const char* level;
  const char* limit;
};

inline const std::vector<PlacedValue>& limitsPassValues() {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  static const std::vector<PlacedValue> values = {
      // Tenths of a degree.
      {1, 1, 1, 0, "obc.temperatue_a", nullptr, "", ""},
      {1, 2, 1, -150, "obc.temperatue_a", "-15", "yellow", "yellow_low -10"},
      {1, 3, 1, -100, "obc.temperatue_a", nullptr, "", ""},
      {1, 4, 1, -250, "obc.temperatue_a", "-25", "red", "red_low -20"},
      {1, 5, 1, 600, "obc.temperatue_a", "60", "yellow", "yellow_high 50"},
      {2, 1, 3, 7000, "eps.battery_voltage", nullptr, "", ""},
      {2, 2, 3, 6999, "eps.battery_voltage", "6999", "yellow", "yellow_low 7000"},
      {2, 3, 3, 6500, "eps.battery_voltage", "6500", "yellow", "yellow_low 7000"},
      {2, 4, 3, 6499, "eps.battery_voltage", "6499", "red", "red_low 6500"},
      {2, 5, 3, 65535, "eps.battery_voltage", nullptr, "", ""},
      {20, 1, 0, nan, "adcs0.ext_mag_temp", "NaN", "red", "not a number"},
      {20, 2, 0, inf, "adcs0.ext_mag_temp", "Infinity", "red", "infinite"},
      {20, 3, 0, -inf, "adcs0.ext_mag_temp", "-Infinity", "red", "infinite"},
      {20, 4, 0, 10, "adcs0.ext_mag_temp", nullptr, "", ""},
      {20, 5, 0, 10.5, "adcs0.ext_mag_temp", "10.5", "yellow", "yellow_high 10"},
  };
  return values;
}

inline tools::PassOptions limitsPassOptions() {
  tools::PassOptions options;
  options.countPerType = kLimitsPassCount;
  return options;
}

// The beacons of the pass with the placed values in them.
inline std::vector<tools::GeneratedBeacon> limitsPassBeacons() {
  const tools::PassOptions options = limitsPassOptions();
  std::vector<tools::GeneratedBeacon> beacons;
  for (int sequence = 0; sequence < tools::beaconCount(options); ++sequence) {
    tools::GeneratedBeacon beacon = tools::planBeacon(options, sequence);
    const int position = sequence / telemetry::kBeaconTypeCount + 1;
    for (const PlacedValue& placed : limitsPassValues()) {
      if (placed.type != beacon.type.number || placed.position != position) continue;
      const telemetry::FieldIndex field = telemetry::fieldRange(beacon.type).first + placed.fieldOfType;
      beacon.raw[field.slot()] = placed.raw;
      beacon.values[field.slot()] = placed.raw / telemetry::kFieldLayouts[field.slot()].divisor;
    }
    beacons.push_back(beacon);
  }
  return beacons;
}

// The KISS bytes of the pass, as generatePass lays them out.
inline std::vector<std::uint8_t> limitsPassBytes() {
  const tools::PassOptions options = limitsPassOptions();
  std::vector<std::uint8_t> out{0xC0};
  int sequence = 0;
  for (const tools::GeneratedBeacon& beacon : limitsPassBeacons()) {
    if (sequence % options.timestampEvery == 0) {
      tools::appendKissFrame(out, tools::encodeTimestampFrame(telemetry::unixTimeToText(beacon.receptionTime)));
    }
    tools::appendKissFrame(out, tools::encodeBeaconFrame(beacon));
    ++sequence;
  }
  return out;
}

// The _limits.csv the pass must give (the "." separator).
inline std::string limitsPassCsv() {
  std::string text = "time;obc_time;type;position;field;value;level;limit;\r\n";
  const std::vector<tools::GeneratedBeacon> beacons = limitsPassBeacons();
  for (const int type : {1, 2, 20}) {  // the fixed type order
    for (const PlacedValue& placed : limitsPassValues()) {
      if (placed.type != type || placed.value == nullptr) continue;
      for (std::size_t sequence = 0; sequence < beacons.size(); ++sequence) {
        const tools::GeneratedBeacon& beacon = beacons[sequence];
        if (beacon.type.number != type ||
            static_cast<int>(sequence) / telemetry::kBeaconTypeCount + 1 != placed.position) {
          continue;
        }
        text += beacon.rxTimestamp + ";" + telemetry::unixTimeToText(beacon.obcTime) + ";" + std::to_string(type) +
                ";" + std::to_string(placed.position) + ";" + placed.name + ";" + placed.value + ";" + placed.level +
                ";" + placed.limit + ";\r\n";
      }
    }
  }
  return text;
}

}  // namespace vornal::test_support

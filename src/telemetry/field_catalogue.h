#pragma once

#include <array>
#include <optional>
#include <string_view>

// The vocabulary of the decoder: every telemetry field, the beacon type that
// carries it, its caption and its unit. Plain data, no state.
namespace vornal::telemetry {

// 0..363: names one telemetry field everywhere (value slot, value box, caption).
using FieldIndex = int;
// The byte at offset 5 of a frame; only the eleven values of kBeaconTypes are known.
using BeaconType = int;

inline constexpr int kFieldCount = 364;
inline constexpr int kBeaconTypeCount = 11;

// The fixed order used by dispatch, count lines and exports.
inline constexpr std::array<BeaconType, kBeaconTypeCount> kBeaconTypes = {
    1, 2, 5, 6, 20, 21, 22, 23, 24, 25, 26};

struct FieldRange {
  FieldIndex first;
  FieldIndex last;  // inclusive
  constexpr int size() const { return last - first + 1; }
};

// Position of a type in kBeaconTypes (0..10), or nothing for an unknown type.
std::optional<int> beaconSlot(BeaconType type);

// The type whose range holds the field, or nothing outside 0..363.
std::optional<BeaconType> beaconTypeOf(FieldIndex field);

// First and last field of a known type; {0, -1} (empty) for an unknown one.
FieldRange fieldRange(BeaconType type);

// Caption and unit of a field; empty text outside 0..363.
std::string_view fieldCaption(FieldIndex field);
std::string_view fieldUnit(FieldIndex field);

// "OBC Beacon" ... "ADCS Beacon 6"; empty text for an unknown type.
std::string_view beaconName(BeaconType type);

}  // namespace vornal::telemetry

#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "telemetry/beacon_types.h"
#include "telemetry/beacons_adcs_20_21.h"
#include "telemetry/beacons_adcs_22_23.h"
#include "telemetry/beacons_adcs_24_26.h"
#include "telemetry/beacons_obc_eps.h"
#include "telemetry/beacons_radio_camera.h"
#include "telemetry/frame_buffer.h"

// The eleven beacon definitions and everything derived from them: FieldIndex
// values and ranges, byte offsets, end bytes, the catalogue of captions and
// units, and the decoding and dispatch of a frame. Each fact is stated once, in
// a definition; nothing here is typed a second time.
namespace vornal::telemetry {

class RecordStore;

// The fixed order of dispatch, count lines and exports; FieldIndex values count
// up through the types in this order.
inline constexpr std::array kBeacons = {
    kObcBeacon,   kEpsBeacon,   kAx100Beacon, kCamBeacon,   kAdcsBeacon0, kAdcsSensorBeacon,
    kAdcsBeacon2, kAdcsBeacon3, kAdcsBeacon4, kAdcsBeacon5, kAdcsBeacon6,
};

inline constexpr int kBeaconTypeCount = static_cast<int>(kBeacons.size());

inline constexpr std::array<BeaconType, kBeaconTypeCount> kBeaconTypes = [] {
  std::array<BeaconType, kBeaconTypeCount> types{};
  for (std::size_t slot = 0; slot < types.size(); ++slot) types[slot] = kBeacons[slot].type;
  return types;
}();

inline constexpr int kFieldCount = [] {
  int count = 0;
  for (const BeaconDefinition& beacon : kBeacons) count += static_cast<int>(beacon.fields.size());
  return count;
}();

// Every beacon's fields start after the header and the on-board time.
inline constexpr int kFirstFieldByte = 17;

struct FieldRange {
  FieldIndex first;
  FieldIndex last;  // inclusive
  constexpr int size() const { return last - first + 1; }
};

// By slot (position in kBeacons).
inline constexpr std::array<FieldRange, kBeaconTypeCount> kFieldRanges = [] {
  std::array<FieldRange, kBeaconTypeCount> ranges{};
  int next = 0;
  for (std::size_t slot = 0; slot < ranges.size(); ++slot) {
    const int size = static_cast<int>(kBeacons[slot].fields.size());
    ranges[slot] = {FieldIndex(next), FieldIndex(next + size - 1)};
    next += size;
  }
  return ranges;
}();

// Where a field stands in its frame and how it is read.
struct FieldLayout {
  FieldIndex field;
  int firstByte;
  Reader reader;
  double divisor;
};

// By FieldIndex: each type's fields packed from kFirstFieldByte in definition order.
inline constexpr std::array<FieldLayout, kFieldCount> kFieldLayouts = [] {
  std::array<FieldLayout, kFieldCount> layouts{};
  int next = 0;
  for (const BeaconDefinition& beacon : kBeacons) {
    int byte = kFirstFieldByte;
    for (const FieldDefinition& field : beacon.fields) {
      layouts[static_cast<std::size_t>(next)] = {FieldIndex(next), byte, field.reader, field.divisor};
      byte += readerWidth(field.reader);
      ++next;
    }
  }
  return layouts;
}();

// By slot: the highest frame byte a type's decoder reads.
inline constexpr std::array<int, kBeaconTypeCount> kEndBytes = [] {
  std::array<int, kBeaconTypeCount> ends{};
  for (std::size_t slot = 0; slot < ends.size(); ++slot) {
    int byte = kFirstFieldByte;
    for (const FieldDefinition& field : kBeacons[slot].fields) byte += readerWidth(field.reader);
    ends[slot] = byte - 1;
  }
  return ends;
}();

// The slot of every type number up to the highest known one, -1 for the rest:
// a frame's type is looked up at least twice per beacon, so this is an index, not
// a search, and inline.
inline constexpr int kHighestType = [] {
  int highest = 0;
  for (const BeaconDefinition& beacon : kBeacons) highest = std::max(highest, beacon.type.number);
  return highest;
}();

inline constexpr auto kSlotOfType = [] {
  std::array<std::int16_t, kHighestType + 1> slotOf{};
  slotOf.fill(-1);
  for (std::size_t slot = 0; slot < kBeacons.size(); ++slot) {
    slotOf[static_cast<std::size_t>(kBeacons[slot].type.number)] = static_cast<std::int16_t>(slot);
  }
  return slotOf;
}();

// Position of a type in kBeacons (0..10), or nothing for an unknown type.
inline std::optional<int> beaconSlot(BeaconType type) {
  if (type.number < 0 || type.number > kHighestType) return std::nullopt;
  const int slot = kSlotOfType[static_cast<std::size_t>(type.number)];
  if (slot < 0) return std::nullopt;
  return slot;
}
// The definition of a type, or nullptr for an unknown type.
const BeaconDefinition* beaconDefinition(BeaconType type);

// The type whose range holds the field, or nothing outside 0..kFieldCount-1.
std::optional<BeaconType> beaconTypeOf(FieldIndex field);
// First and last field of a known type; {0, -1} (empty) for an unknown one.
FieldRange fieldRange(BeaconType type);
// The layouts of a type's fields in frame order; empty for an unknown type.
std::span<const FieldLayout> fieldLayouts(BeaconType type);
// The layout of a field, or nullptr outside 0..kFieldCount-1.
const FieldLayout* fieldLayoutOf(FieldIndex field);
// Highest frame byte the type's decoder reads; 0 for an unknown type.
int endByte(BeaconType type);

// Caption and unit of a field; empty text outside 0..kFieldCount-1.
std::string_view fieldCaption(FieldIndex field);
std::string_view fieldUnit(FieldIndex field);
// Whether the field is the first of three that are charted together.
bool startsTriad(FieldIndex field);

// "OBC Beacon" ... "ADCS Beacon 6"; empty text for an unknown type.
std::string_view beaconName(BeaconType type);
// "_obc.csv" ... "_adcs6.csv"; empty text for an unknown type.
std::string_view csvSuffix(BeaconType type);

// Appends one record of the beacon's type (unless its list is full), stamps it
// with rxTimestamp and the on-board time at bytes 11..14, and fills its fields.
void decodeBeacon(const BeaconDefinition& beacon, const FrameBuffer& frame,
                  std::string_view rxTimestamp, RecordStore& store);

// Runs the decoder of the frame's type (byte 5), after appending the frame's
// log line a second time where the definition says so. False for an unknown
// type, which is neither logged again nor decoded.
bool dispatchBeacon(const FrameBuffer& frame, std::string_view rxTimestamp, RecordStore& store,
                    std::string& debugLog, std::string_view logLine);

// Named entry points, one per beacon type, each the path dispatchBeacon takes
// for its type.
void decodeObcBeacon(const FrameBuffer& frame, std::string_view rxTimestamp, RecordStore& store);
void decodeEpsBeacon(const FrameBuffer& frame, std::string_view rxTimestamp, RecordStore& store);
void decodeAx100Beacon(const FrameBuffer& frame, std::string_view rxTimestamp, RecordStore& store);
// The camera beacon's definition has its log line written twice, so its
// decoder takes the debug log and the line.
void decodeCamBeacon(const FrameBuffer& frame, std::string_view rxTimestamp, RecordStore& store,
                     std::string& debugLog, std::string_view logLine);
void decodeAdcsBeacon0(const FrameBuffer& frame, std::string_view rxTimestamp, RecordStore& store);
void decodeAdcsSensorBeacon(const FrameBuffer& frame, std::string_view rxTimestamp, RecordStore& store);
void decodeAdcsBeacon2(const FrameBuffer& frame, std::string_view rxTimestamp, RecordStore& store);
void decodeAdcsBeacon3(const FrameBuffer& frame, std::string_view rxTimestamp, RecordStore& store);
void decodeAdcsBeacon4(const FrameBuffer& frame, std::string_view rxTimestamp, RecordStore& store);
void decodeAdcsBeacon5(const FrameBuffer& frame, std::string_view rxTimestamp, RecordStore& store);
void decodeAdcsBeacon6(const FrameBuffer& frame, std::string_view rxTimestamp, RecordStore& store);

}  // namespace vornal::telemetry

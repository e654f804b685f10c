#pragma once

#include <span>
#include <string>
#include <string_view>

#include "telemetry/field_catalogue.h"
#include "telemetry/frame_buffer.h"
#include "telemetry/record_store.h"

// Every beacon layout is a table of rows {first byte, reader, scale, field},
// walked by one generic decoder.
namespace vornal::telemetry {

enum class Reader { U8, S8, U16BE, S16BE, U16LE, S16LE, U32BE, U64BE, FloatBE, DoubleBE };

// Number of frame bytes a reader consumes.
int readerWidth(Reader reader);
std::string_view readerName(Reader reader);  // "readU8", "readS16BE", ...

// The value read is divided by the divisor (a division, so 235 / 10 is exactly 23.5).
inline constexpr double kRaw = 1.0;
inline constexpr double kTenths = 10.0;

struct FieldLayout {
  int firstByte;
  Reader reader;
  double divisor;
  FieldIndex field;
};

struct BeaconLayout {
  BeaconType type;
  int lastByte;  // highest frame byte the layout reads
  std::span<const FieldLayout> fields;
};

// The eleven layouts, in the order of kBeaconTypes.
std::span<const BeaconLayout> beaconLayouts();
// The layout of a type, or nullptr for an unknown type.
const BeaconLayout* layoutOf(BeaconType type);
// The row that writes the field, or nullptr outside 0..363.
const FieldLayout* fieldLayoutOf(FieldIndex field);

// Appends one record of the layout's type (unless its list is full), stamps it
// with rxTimestamp and the on-board time at bytes 11..14, and fills its fields.
void decodeBeacon(const BeaconLayout& layout, const FrameBuffer& frame,
                  const std::string& rxTimestamp, RecordStore& store);

// Named entry points, one per beacon type.
void decodeObcBeacon(const FrameBuffer& frame, const std::string& rxTimestamp, RecordStore& store);
void decodeEpsBeacon(const FrameBuffer& frame, const std::string& rxTimestamp, RecordStore& store);
void decodeAx100Beacon(const FrameBuffer& frame, const std::string& rxTimestamp, RecordStore& store);
// The camera beacon also appends a second copy of the frame's debug log line.
void decodeCamBeacon(const FrameBuffer& frame, const std::string& rxTimestamp, RecordStore& store,
                     std::string& debugLog, std::string_view logLine);
void decodeAdcsBeacon0(const FrameBuffer& frame, const std::string& rxTimestamp, RecordStore& store);
void decodeAdcsSensorBeacon(const FrameBuffer& frame, const std::string& rxTimestamp,
                            RecordStore& store);
void decodeAdcsBeacon2(const FrameBuffer& frame, const std::string& rxTimestamp, RecordStore& store);
void decodeAdcsBeacon3(const FrameBuffer& frame, const std::string& rxTimestamp, RecordStore& store);
void decodeAdcsBeacon4(const FrameBuffer& frame, const std::string& rxTimestamp, RecordStore& store);
void decodeAdcsBeacon5(const FrameBuffer& frame, const std::string& rxTimestamp, RecordStore& store);
void decodeAdcsBeacon6(const FrameBuffer& frame, const std::string& rxTimestamp, RecordStore& store);

}  // namespace vornal::telemetry

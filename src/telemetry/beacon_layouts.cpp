#include "telemetry/beacon_layouts.h"

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "telemetry/layout_tables.h"

namespace vornal::telemetry {
namespace {

// Every beacon carries its on-board Unix time, unsigned big-endian, at bytes 11..14.
constexpr int kObcTimeByte = 11;

// One switch per field keeps the walk free of indirect calls; the decoders run
// on every frame of an import.
double readField(const FrameBuffer& frame, Reader reader, int offset) {
  switch (reader) {
    case Reader::U8: return frame.readU8(offset);
    case Reader::S8: return frame.readS8(offset);
    case Reader::U16BE: return frame.readU16BE(offset);
    case Reader::S16BE: return frame.readS16BE(offset);
    case Reader::U16LE: return frame.readU16LE(offset);
    case Reader::S16LE: return frame.readS16LE(offset);
    case Reader::U32BE: return frame.readU32BE(offset);
    case Reader::U64BE: return frame.readU64BE(offset);
    case Reader::FloatBE: return frame.readFloatBE(offset);
    case Reader::DoubleBE: return frame.readDoubleBE(offset);
  }
  return 0.0;
}

using LayoutArray = std::array<BeaconLayout, kBeaconTypeCount>;

const LayoutArray& allLayouts() {
  // In the order of kBeaconTypes, so a type's slot is its position here.
  static const LayoutArray layouts = {
      kObcBeaconLayout,   kEpsBeaconLayout,        kAx100BeaconLayout, kCamBeaconLayout,
      kAdcsBeacon0Layout, kAdcsSensorBeaconLayout, kAdcsBeacon2Layout, kAdcsBeacon3Layout,
      kAdcsBeacon4Layout, kAdcsBeacon5Layout,      kAdcsBeacon6Layout,
  };
  return layouts;
}

// The row of every field, derived from the tables themselves so there is no
// second list to keep in step with them.
using FieldRows = std::array<const FieldLayout*, kFieldCount>;

const FieldRows& allFieldRows() {
  static const FieldRows rows = [] {
    FieldRows byField{};
    for (const BeaconLayout& layout : allLayouts()) {
      for (const FieldLayout& row : layout.fields) {
        if (row.field >= 0 && row.field < kFieldCount) {
          byField[static_cast<std::size_t>(row.field)] = &row;
        }
      }
    }
    return byField;
  }();
  return rows;
}

}  // namespace

int readerWidth(Reader reader) {
  switch (reader) {
    case Reader::U8:
    case Reader::S8: return 1;
    case Reader::U16BE:
    case Reader::S16BE:
    case Reader::U16LE:
    case Reader::S16LE: return 2;
    case Reader::U32BE:
    case Reader::FloatBE: return 4;
    case Reader::U64BE:
    case Reader::DoubleBE: return 8;
  }
  return 0;
}

std::string_view readerName(Reader reader) {
  switch (reader) {
    case Reader::U8: return "readU8";
    case Reader::S8: return "readS8";
    case Reader::U16BE: return "readU16BE";
    case Reader::S16BE: return "readS16BE";
    case Reader::U16LE: return "readU16LE";
    case Reader::S16LE: return "readS16LE";
    case Reader::U32BE: return "readU32BE";
    case Reader::U64BE: return "readU64BE";
    case Reader::FloatBE: return "readFloatBE";
    case Reader::DoubleBE: return "readDoubleBE";
  }
  return {};
}

std::span<const BeaconLayout> beaconLayouts() { return allLayouts(); }

const BeaconLayout* layoutOf(BeaconType type) {
  const std::optional<int> slot = beaconSlot(type);
  if (!slot) return nullptr;
  return &allLayouts()[static_cast<std::size_t>(*slot)];
}

const FieldLayout* fieldLayoutOf(FieldIndex field) {
  if (field < 0 || field >= kFieldCount) return nullptr;
  return allFieldRows()[static_cast<std::size_t>(field)];
}

void decodeBeacon(const BeaconLayout& layout, const FrameBuffer& frame,
                  const std::string& rxTimestamp, RecordStore& store) {
  TelemetryRecord* record = store.appendRecord(layout.type);
  if (record == nullptr) return;  // the type's list is full: the beacon is dropped
  record->rxTimestamp = rxTimestamp;
  record->obcTime = unixTimeToText(frame.readU32BE(kObcTimeByte));
  for (const FieldLayout& row : layout.fields) {
    record->values[static_cast<std::size_t>(row.field)] =
        readField(frame, row.reader, row.firstByte) / row.divisor;
  }
}

}  // namespace vornal::telemetry

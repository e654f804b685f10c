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

// Stores the rows [first, last), which all use the reader that read() applies.
// Instantiated once per reader, so the loop over a run holds no dispatch.
template <typename Read>
void storeRun(const FieldLayout* first, const FieldLayout* last, TelemetryRecord& record, Read read) {
  for (const FieldLayout* row = first; row != last; ++row) {
    const double value = read(row->firstByte);
    // x / 1 is x, so most rows skip a division that costs more than their read
    // (and a double's bit pattern then passes through untouched).
    record.values[static_cast<std::size_t>(row->field)] =
        row->divisor == kRaw ? value : value / row->divisor;
  }
}

// Layouts hold long runs of one reader (the ADCS beacons are mostly floats), so
// the walk switches once per run rather than once per field: a switch per field
// costs a mispredicted jump at every change of reader.
void storeFields(std::span<const FieldLayout> fields, const FrameBuffer& frame, TelemetryRecord& record) {
  const FieldLayout* row = fields.data();
  const FieldLayout* const end = row + fields.size();
  while (row != end) {
    const Reader reader = row->reader;
    const FieldLayout* runEnd = row + 1;
    while (runEnd != end && runEnd->reader == reader) ++runEnd;
    switch (reader) {
      case Reader::U8: storeRun(row, runEnd, record, [&](int at) { return frame.readU8(at); }); break;
      case Reader::S8: storeRun(row, runEnd, record, [&](int at) { return frame.readS8(at); }); break;
      case Reader::U16BE: storeRun(row, runEnd, record, [&](int at) { return frame.readU16BE(at); }); break;
      case Reader::S16BE: storeRun(row, runEnd, record, [&](int at) { return frame.readS16BE(at); }); break;
      case Reader::U16LE: storeRun(row, runEnd, record, [&](int at) { return frame.readU16LE(at); }); break;
      case Reader::S16LE: storeRun(row, runEnd, record, [&](int at) { return frame.readS16LE(at); }); break;
      case Reader::U32BE: storeRun(row, runEnd, record, [&](int at) { return frame.readU32BE(at); }); break;
      case Reader::U64BE: storeRun(row, runEnd, record, [&](int at) { return frame.readU64BE(at); }); break;
      case Reader::FloatBE: storeRun(row, runEnd, record, [&](int at) { return frame.readFloatBE(at); }); break;
      case Reader::DoubleBE: storeRun(row, runEnd, record, [&](int at) { return frame.readDoubleBE(at); }); break;
      default: storeRun(row, runEnd, record, [](int) { return 0.0; }); break;
    }
    row = runEnd;
  }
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
  unixTimeToText(frame.readU32BE(kObcTimeByte), record->obcTime);
  storeFields(layout.fields, frame, *record);
}

}  // namespace vornal::telemetry

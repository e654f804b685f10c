#include "telemetry/beacon_definitions.h"

#include <algorithm>
#include <cstdint>

#include "telemetry/record_store.h"

namespace vornal::telemetry {
namespace {

// Every beacon carries its on-board Unix time, unsigned big-endian, at bytes 11..14.
constexpr int kObcTimeByte = 11;

// The slot of every type number up to the highest known one, -1 for the rest.
// A frame's type is looked up once per beacon, so this is an index, not a search.
constexpr int kHighestType = [] {
  int highest = 0;
  for (const BeaconDefinition& beacon : kBeacons) highest = std::max(highest, beacon.type.number);
  return highest;
}();

constexpr auto kSlotOfType = [] {
  std::array<std::int16_t, kHighestType + 1> slots{};
  slots.fill(-1);
  for (std::size_t slot = 0; slot < kBeacons.size(); ++slot) {
    slots[static_cast<std::size_t>(kBeacons[slot].type.number)] = static_cast<std::int16_t>(slot);
  }
  return slots;
}();

// The definition row of every field, by FieldIndex.
constexpr auto kFieldDefinitions = [] {
  std::array<const FieldDefinition*, kFieldCount> rows{};
  std::size_t next = 0;
  for (const BeaconDefinition& beacon : kBeacons) {
    for (const FieldDefinition& field : beacon.fields) rows[next++] = &field;
  }
  return rows;
}();

constexpr bool validField(FieldIndex field) { return field.value >= 0 && field.value < kFieldCount; }

// Stores the fields [first, last), which all use the reader that read() applies.
// Instantiated once per reader, so the loop over a run holds no dispatch.
template <typename Read>
void storeRun(const FieldLayout* first, const FieldLayout* last, double* values, Read read) {
  for (const FieldLayout* row = first; row != last; ++row, ++values) {
    const double value = read(row->firstByte);
    // x / 1 is x, so most fields skip a division that costs more than their read
    // (and a double's bit pattern then passes through untouched).
    *values = row->divisor == kRaw ? value : value / row->divisor;
  }
}

// Layouts hold long runs of one reader (the ADCS beacons are mostly floats), so
// the walk switches once per run rather than once per field: a switch per field
// costs a mispredicted jump at every change of reader.
void storeFields(std::span<const FieldLayout> fields, const FrameBuffer& frame, double* values) {
  const FieldLayout* row = fields.data();
  const FieldLayout* const end = row + fields.size();
  while (row != end) {
    const Reader reader = row->reader;
    const FieldLayout* runEnd = row + 1;
    while (runEnd != end && runEnd->reader == reader) ++runEnd;
    double* const out = values;
    values += runEnd - row;
    switch (reader) {
      case Reader::U8: storeRun(row, runEnd, out, [&](int at) { return frame.readU8(at); }); break;
      case Reader::S8: storeRun(row, runEnd, out, [&](int at) { return frame.readS8(at); }); break;
      case Reader::U16BE: storeRun(row, runEnd, out, [&](int at) { return frame.readU16BE(at); }); break;
      case Reader::S16BE: storeRun(row, runEnd, out, [&](int at) { return frame.readS16BE(at); }); break;
      case Reader::U16LE: storeRun(row, runEnd, out, [&](int at) { return frame.readU16LE(at); }); break;
      case Reader::S16LE: storeRun(row, runEnd, out, [&](int at) { return frame.readS16LE(at); }); break;
      case Reader::U32BE: storeRun(row, runEnd, out, [&](int at) { return frame.readU32BE(at); }); break;
      case Reader::U64BE: storeRun(row, runEnd, out, [&](int at) { return frame.readU64BE(at); }); break;
      case Reader::FloatBE: storeRun(row, runEnd, out, [&](int at) { return frame.readFloatBE(at); }); break;
      case Reader::DoubleBE: storeRun(row, runEnd, out, [&](int at) { return frame.readDoubleBE(at); }); break;
    }
    row = runEnd;
  }
}

}  // namespace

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

std::optional<int> beaconSlot(BeaconType type) {
  if (type.number < 0 || type.number > kHighestType) return std::nullopt;
  const int slot = kSlotOfType[static_cast<std::size_t>(type.number)];
  if (slot < 0) return std::nullopt;
  return slot;
}

const BeaconDefinition* beaconDefinition(BeaconType type) {
  const std::optional<int> slot = beaconSlot(type);
  return slot ? &kBeacons[static_cast<std::size_t>(*slot)] : nullptr;
}

std::optional<BeaconType> beaconTypeOf(FieldIndex field) {
  if (!validField(field)) return std::nullopt;
  for (std::size_t slot = 0; slot < kFieldRanges.size(); ++slot) {
    if (field <= kFieldRanges[slot].last) return kBeacons[slot].type;
  }
  return std::nullopt;
}

FieldRange fieldRange(BeaconType type) {
  const std::optional<int> slot = beaconSlot(type);
  return slot ? kFieldRanges[static_cast<std::size_t>(*slot)] : FieldRange{FieldIndex(0), FieldIndex(-1)};
}

std::span<const FieldLayout> fieldLayouts(BeaconType type) {
  const std::optional<int> slot = beaconSlot(type);
  if (!slot) return {};
  const FieldRange range = kFieldRanges[static_cast<std::size_t>(*slot)];
  return std::span<const FieldLayout>(kFieldLayouts).subspan(range.first.slot(),
                                                             static_cast<std::size_t>(range.size()));
}

const FieldLayout* fieldLayoutOf(FieldIndex field) {
  return validField(field) ? &kFieldLayouts[field.slot()] : nullptr;
}

int endByte(BeaconType type) {
  const std::optional<int> slot = beaconSlot(type);
  return slot ? kEndBytes[static_cast<std::size_t>(*slot)] : 0;
}

std::string_view fieldCaption(FieldIndex field) {
  return validField(field) ? kFieldDefinitions[field.slot()]->caption : std::string_view{};
}

std::string_view fieldUnit(FieldIndex field) {
  return validField(field) ? kFieldDefinitions[field.slot()]->unit : std::string_view{};
}

bool startsTriad(FieldIndex field) {
  return validField(field) && kFieldDefinitions[field.slot()]->triadStart;
}

std::string_view beaconName(BeaconType type) {
  const BeaconDefinition* beacon = beaconDefinition(type);
  return beacon != nullptr ? beacon->name : std::string_view{};
}

std::string_view csvSuffix(BeaconType type) {
  const BeaconDefinition* beacon = beaconDefinition(type);
  return beacon != nullptr ? beacon->csvSuffix : std::string_view{};
}

void decodeBeacon(const BeaconDefinition& beacon, const FrameBuffer& frame,
                  std::string_view rxTimestamp, RecordStore& store) {
  const std::optional<RecordWriter> record = store.appendRecord(beacon.type);
  if (!record) return;  // the type's list is full: the beacon is dropped
  record->setRxTimestamp(rxTimestamp);
  std::array<char, kTimeTextLength> obcTime;
  const std::size_t length = unixTimeToText(frame.readU32BE(kObcTimeByte), obcTime);
  record->setObcTime(std::string_view(obcTime.data(), length));
  storeFields(fieldLayouts(beacon.type), frame, record->values().data());
}

bool dispatchBeacon(const FrameBuffer& frame, std::string_view rxTimestamp, RecordStore& store,
                    std::string& debugLog, std::string_view logLine) {
  const BeaconDefinition* beacon = beaconDefinition(BeaconType(frame.byteAt(5)));
  if (beacon == nullptr) return false;
  // The second line goes in before the record is asked for, so it stands even
  // when a full list drops the beacon.
  if (beacon->logLine == LogLine::Twice) debugLog.append(logLine);
  decodeBeacon(*beacon, frame, rxTimestamp, store);
  return true;
}

void decodeObcBeacon(const FrameBuffer& frame, std::string_view rxTimestamp, RecordStore& store) {
  decodeBeacon(kObcBeacon, frame, rxTimestamp, store);
}
void decodeEpsBeacon(const FrameBuffer& frame, std::string_view rxTimestamp, RecordStore& store) {
  decodeBeacon(kEpsBeacon, frame, rxTimestamp, store);
}
void decodeAx100Beacon(const FrameBuffer& frame, std::string_view rxTimestamp, RecordStore& store) {
  decodeBeacon(kAx100Beacon, frame, rxTimestamp, store);
}
void decodeCamBeacon(const FrameBuffer& frame, std::string_view rxTimestamp, RecordStore& store,
                     std::string& debugLog, std::string_view logLine) {
  debugLog.append(logLine);
  decodeBeacon(kCamBeacon, frame, rxTimestamp, store);
}
void decodeAdcsBeacon0(const FrameBuffer& frame, std::string_view rxTimestamp, RecordStore& store) {
  decodeBeacon(kAdcsBeacon0, frame, rxTimestamp, store);
}
void decodeAdcsSensorBeacon(const FrameBuffer& frame, std::string_view rxTimestamp, RecordStore& store) {
  decodeBeacon(kAdcsSensorBeacon, frame, rxTimestamp, store);
}
void decodeAdcsBeacon2(const FrameBuffer& frame, std::string_view rxTimestamp, RecordStore& store) {
  decodeBeacon(kAdcsBeacon2, frame, rxTimestamp, store);
}
void decodeAdcsBeacon3(const FrameBuffer& frame, std::string_view rxTimestamp, RecordStore& store) {
  decodeBeacon(kAdcsBeacon3, frame, rxTimestamp, store);
}
void decodeAdcsBeacon4(const FrameBuffer& frame, std::string_view rxTimestamp, RecordStore& store) {
  decodeBeacon(kAdcsBeacon4, frame, rxTimestamp, store);
}
void decodeAdcsBeacon5(const FrameBuffer& frame, std::string_view rxTimestamp, RecordStore& store) {
  decodeBeacon(kAdcsBeacon5, frame, rxTimestamp, store);
}
void decodeAdcsBeacon6(const FrameBuffer& frame, std::string_view rxTimestamp, RecordStore& store) {
  decodeBeacon(kAdcsBeacon6, frame, rxTimestamp, store);
}

}  // namespace vornal::telemetry

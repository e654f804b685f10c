#include "telemetry/beacon_definitions.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "telemetry/record_store.h"

namespace vornal::telemetry {
namespace {

// Every beacon carries its on-board Unix time, unsigned big-endian, at bytes 11..14.
constexpr int kObcTimeByte = 11;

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

// One field read at an offset known when the decoder is compiled: the bounds
// check of the reader folds away and the field is a load, a byte swap and a
// conversion (and a division where the row has one).
template <std::size_t Field>
[[gnu::always_inline]] inline double fieldValue(const FrameBuffer& frame) {
  constexpr FieldLayout row = kFieldLayouts[Field];
  static_assert(row.firstByte >= 0 && row.firstByte + readerWidth(row.reader) <= FrameBuffer::kSize);
  double value = 0.0;
  if constexpr (row.reader == Reader::U8) value = frame.readU8(row.firstByte);
  if constexpr (row.reader == Reader::S8) value = frame.readS8(row.firstByte);
  if constexpr (row.reader == Reader::U16BE) value = frame.readU16BE(row.firstByte);
  if constexpr (row.reader == Reader::S16BE) value = frame.readS16BE(row.firstByte);
  if constexpr (row.reader == Reader::U16LE) value = frame.readU16LE(row.firstByte);
  if constexpr (row.reader == Reader::S16LE) value = frame.readS16LE(row.firstByte);
  if constexpr (row.reader == Reader::U32BE) value = frame.readU32BE(row.firstByte);
  if constexpr (row.reader == Reader::U64BE) value = frame.readU64BE(row.firstByte);
  if constexpr (row.reader == Reader::FloatBE) value = frame.readFloatBE(row.firstByte);
  if constexpr (row.reader == Reader::DoubleBE) value = frame.readDoubleBE(row.firstByte);
  // x / 1 is x: most fields have no division (and a double's bit pattern then
  // passes through untouched).
  if constexpr (row.divisor == kRaw) {
    return value;
  } else {
    return value / row.divisor;
  }
}

template <std::size_t First, std::size_t... Offset>
void storeFieldsFrom(const FrameBuffer& frame, double* values, std::index_sequence<Offset...> /*fields*/) {
  ((values[Offset] = fieldValue<First + Offset>(frame)), ...);
}

// The fields of the type in slot Slot, one straight run of code made from the
// layout rows: a walk over the rows at run time spent several times the
// field's own work per field on loading the row, its reader's dispatch and
// bounds checks.
template <std::size_t Slot>
void storeFieldsOfSlot(const FrameBuffer& frame, double* values) {
  constexpr FieldRange range = kFieldRanges[Slot];
  storeFieldsFrom<range.first.slot()>(frame, values,
                                      std::make_index_sequence<static_cast<std::size_t>(range.size())>());
}

using FieldStorer = void (*)(const FrameBuffer&, double*);

// By slot.
constexpr auto kFieldStorers = []<std::size_t... Slot>(std::index_sequence<Slot...> /*slots*/) {
  return std::array<FieldStorer, sizeof...(Slot)>{&storeFieldsOfSlot<Slot>...};
}(std::make_index_sequence<kBeaconTypeCount>());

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

namespace {

// The record, its texts and its fields, for a type already looked up.
void decodeSlot(std::size_t slot, const FrameBuffer& frame, std::string_view rxTimestamp, RecordStore& store) {
  const std::optional<RecordWriter> record = store.appendRecord(kBeacons[slot].type);
  if (!record) return;  // the type's list is full: the beacon is dropped
  record->setRxTimestamp(rxTimestamp);
  std::array<char, kTimeTextLength> obcTime;
  const std::size_t length = unixTimeToText(frame.readU32BE(kObcTimeByte), obcTime);
  record->setObcTime(std::string_view(obcTime.data(), length));
  kFieldStorers[slot](frame, record->values().data());
}

// The one decoding path, for dispatch and the named decoders alike: the frame's
// log line a second time where the type's definition says so, then the record.
// The second line goes in before the record is asked for, so it stands even
// when a full list drops the beacon. debugLog may be null for a type logged once.
void decodeAndLog(std::size_t slot, const FrameBuffer& frame, std::string_view rxTimestamp, RecordStore& store,
                  std::string* debugLog, std::string_view logLine) {
  if (kBeacons[slot].logLine == LogLine::Twice) debugLog->append(logLine);
  decodeSlot(slot, frame, rxTimestamp, store);
}

constexpr std::size_t slotOf(const BeaconDefinition& beacon) {
  return static_cast<std::size_t>(kSlotOfType[static_cast<std::size_t>(beacon.type.number)]);
}

// The named decoder of a type whose log line is written once, which therefore
// needs no log: a definition that asks for a second line stops the build here
// until its decoder is given the log.
template <const BeaconDefinition& Beacon>
void decodeLoggedOnce(const FrameBuffer& frame, std::string_view rxTimestamp, RecordStore& store) {
  static_assert(Beacon.logLine == LogLine::Once, "a type logged twice needs a decoder that takes the log");
  decodeAndLog(slotOf(Beacon), frame, rxTimestamp, store, nullptr, {});
}

}  // namespace

void decodeBeacon(const BeaconDefinition& beacon, const FrameBuffer& frame,
                  std::string_view rxTimestamp, RecordStore& store) {
  const std::optional<int> slot = beaconSlot(beacon.type);
  if (!slot) return;
  decodeSlot(static_cast<std::size_t>(*slot), frame, rxTimestamp, store);
}

bool dispatchBeacon(const FrameBuffer& frame, std::string_view rxTimestamp, RecordStore& store,
                    std::string& debugLog, std::string_view logLine) {
  const std::optional<int> slot = beaconSlot(BeaconType(frame.byteAt(5)));
  if (!slot) return false;
  decodeAndLog(static_cast<std::size_t>(*slot), frame, rxTimestamp, store, &debugLog, logLine);
  return true;
}

void decodeObcBeacon(const FrameBuffer& frame, std::string_view rxTimestamp, RecordStore& store) {
  decodeLoggedOnce<kObcBeacon>(frame, rxTimestamp, store);
}
void decodeEpsBeacon(const FrameBuffer& frame, std::string_view rxTimestamp, RecordStore& store) {
  decodeLoggedOnce<kEpsBeacon>(frame, rxTimestamp, store);
}
void decodeAx100Beacon(const FrameBuffer& frame, std::string_view rxTimestamp, RecordStore& store) {
  decodeLoggedOnce<kAx100Beacon>(frame, rxTimestamp, store);
}
void decodeCamBeacon(const FrameBuffer& frame, std::string_view rxTimestamp, RecordStore& store,
                     std::string& debugLog, std::string_view logLine) {
  decodeAndLog(slotOf(kCamBeacon), frame, rxTimestamp, store, &debugLog, logLine);
}
void decodeAdcsBeacon0(const FrameBuffer& frame, std::string_view rxTimestamp, RecordStore& store) {
  decodeLoggedOnce<kAdcsBeacon0>(frame, rxTimestamp, store);
}
void decodeAdcsSensorBeacon(const FrameBuffer& frame, std::string_view rxTimestamp, RecordStore& store) {
  decodeLoggedOnce<kAdcsSensorBeacon>(frame, rxTimestamp, store);
}
void decodeAdcsBeacon2(const FrameBuffer& frame, std::string_view rxTimestamp, RecordStore& store) {
  decodeLoggedOnce<kAdcsBeacon2>(frame, rxTimestamp, store);
}
void decodeAdcsBeacon3(const FrameBuffer& frame, std::string_view rxTimestamp, RecordStore& store) {
  decodeLoggedOnce<kAdcsBeacon3>(frame, rxTimestamp, store);
}
void decodeAdcsBeacon4(const FrameBuffer& frame, std::string_view rxTimestamp, RecordStore& store) {
  decodeLoggedOnce<kAdcsBeacon4>(frame, rxTimestamp, store);
}
void decodeAdcsBeacon5(const FrameBuffer& frame, std::string_view rxTimestamp, RecordStore& store) {
  decodeLoggedOnce<kAdcsBeacon5>(frame, rxTimestamp, store);
}
void decodeAdcsBeacon6(const FrameBuffer& frame, std::string_view rxTimestamp, RecordStore& store) {
  decodeLoggedOnce<kAdcsBeacon6>(frame, rxTimestamp, store);
}

}  // namespace vornal::telemetry

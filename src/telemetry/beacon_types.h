#pragma once

#include <compare>
#include <cstddef>
#include <span>
#include <string_view>

// The vocabulary of a beacon definition: the distinct number types that name a
// beacon type, a field and a record position, and the shape of one definition.
// Each is constructed explicitly, so one can never be passed where another is
// meant.
namespace vornal::telemetry {

// The byte at offset 5 of a frame.
struct BeaconType {
  int number = 0;
  constexpr BeaconType() = default;
  constexpr explicit BeaconType(int typeNumber) : number(typeNumber) {}
  friend constexpr auto operator<=>(BeaconType, BeaconType) = default;
  // Printed as its number (in test messages and logs), without tying this header to <ostream>.
  template <typename Stream>
  friend Stream& operator<<(Stream& out, BeaconType type) {
    out << type.number;
    return out;
  }
};

// Names one telemetry field everywhere (value, value box, caption), 0 upwards
// across the eleven types in their fixed order.
struct FieldIndex {
  int value = 0;
  constexpr FieldIndex() = default;
  constexpr explicit FieldIndex(int index) : value(index) {}
  // clang-tidy 14 takes the 0 that a defaulted comparison is checked against for a pointer.
  friend constexpr auto operator<=>(FieldIndex, FieldIndex) = default;  // NOLINT(modernize-use-nullptr)
  constexpr FieldIndex& operator++() {
    ++value;
    return *this;
  }
  friend constexpr FieldIndex operator+(FieldIndex field, int offset) { return FieldIndex(field.value + offset); }
  friend constexpr int operator-(FieldIndex a, FieldIndex b) { return a.value - b.value; }
  // For arrays that hold one element per field.
  constexpr std::size_t slot() const { return static_cast<std::size_t>(value); }
  template <typename Stream>
  friend Stream& operator<<(Stream& out, FieldIndex field) {
    out << field.value;
    return out;
  }
};

// The position of a record in its type's list, counted from 1.
struct RecordPosition {
  int value = 0;
  constexpr RecordPosition() = default;
  constexpr explicit RecordPosition(int position) : value(position) {}
  friend constexpr auto operator<=>(RecordPosition, RecordPosition) = default;
  constexpr RecordPosition& operator++() {
    ++value;
    return *this;
  }
  template <typename Stream>
  friend Stream& operator<<(Stream& out, RecordPosition position) {
    out << position.value;
    return out;
  }
};

enum class Reader { U8, S8, U16BE, S16BE, U16LE, S16LE, U32BE, U64BE, FloatBE, DoubleBE };

// Number of frame bytes a reader consumes.
constexpr int readerWidth(Reader reader) {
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

std::string_view readerName(Reader reader);  // "readU8", "readS16BE", ...

// The value read is divided by the divisor (a division, so 235 / 10 is exactly 23.5).
inline constexpr double kRaw = 1.0;
inline constexpr double kTenths = 10.0;

// Marks the first of three fields that the chart draws together as one vector.
inline constexpr bool kTriadStart = true;

struct FieldDefinition {
  std::string_view caption;
  std::string_view unit;
  Reader reader;
  double divisor;
  bool triadStart = false;
};

// Whether the frame's debug log line is written a second time when it is dispatched.
enum class LogLine { Once, Twice };

struct BeaconDefinition {
  BeaconType type;
  std::string_view name;       // "OBC Beacon", ...
  std::string_view csvSuffix;  // "_obc.csv", ...
  LogLine logLine;
  std::span<const FieldDefinition> fields;  // in frame order, packed from byte 17
};

}  // namespace vornal::telemetry

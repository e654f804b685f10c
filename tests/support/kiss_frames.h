#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "input/kiss_import.h"

// Building blocks for KISS input in tests: raw frames and their hex dump.
namespace vornal::test_support {

using Bytes = std::vector<std::uint8_t>;

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// A data frame of the given length: command byte 0, the type at 5, the rest a
// byte pattern without FEND or FESC, so it needs no escaping.
inline Bytes dataFrame(int type, std::size_t length) {
  Bytes frame(length);
  for (std::size_t i = 0; i < length; ++i) frame[i] = static_cast<std::uint8_t>(0x10 + i % 0x80);
  if (length > 0) frame[0] = 0;
  if (length > 5) frame[5] = static_cast<std::uint8_t>(type);
  return frame;
}

inline Bytes dataFrame(telemetry::BeaconType type, std::size_t length) {
  return dataFrame(type.number, length);
}

// The first `count` bytes as the debug log shows them: two hex digits and a space each.
inline std::string dump(const Bytes& frame, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count && i < frame.size(); ++i) text += input::byteToHex(frame[i]) + " ";
  return text;
}

inline std::string dump(const Bytes& frame) { return dump(frame, frame.size()); }

}  // namespace vornal::test_support

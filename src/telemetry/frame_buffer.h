#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vornal::telemetry {

// The bytes of the frame being decoded. It is never cleared: loading a frame
// overwrites only that frame's bytes, so a short frame is read with the bytes an
// earlier, longer frame left behind (0 before the first frame).
class FrameBuffer {
 public:
  static constexpr int kSize = 513;  // indices 0..512

  // Stores the first 513 bytes of the frame; lastIndex becomes its full length - 1.
  // An empty frame changes nothing.
  void load(std::span<const std::uint8_t> frame);

  // Store one byte of a frame being unescaped; indices beyond 512 are ignored.
  void setByte(std::size_t index, std::uint8_t value);
  void setLastIndex(std::size_t lastIndex) { lastIndex_ = lastIndex; }

  // Full frame length - 1, even when only 513 bytes are stored.
  std::size_t lastIndex() const { return lastIndex_; }
  // The stored part of the current frame: indices 0..min(lastIndex, 512).
  std::span<const std::uint8_t> storedFrame() const;

  // 0 for an index outside 0..512.
  std::uint8_t byteAt(int index) const;

  // Readers: offset = index of the first byte read. Bytes outside 0..512 read as 0.
  double readU8(int offset) const;
  double readS8(int offset) const;
  double readU16BE(int offset) const;
  double readS16BE(int offset) const;
  double readU16LE(int offset) const;
  double readS16LE(int offset) const;
  double readU32BE(int offset) const;
  double readU64BE(int offset) const;
  double readFloatBE(int offset) const;
  double readDoubleBE(int offset) const;

 private:
  std::uint8_t bytes_[kSize] = {};
  std::size_t lastIndex_ = 0;
};

// Seconds since 1970-01-01 00:00:00 (UTC, no leap seconds) as "YYYY-MM-DD HH:MM:SS".
// Anything that is not a whole number of seconds in a representable range gives "".
std::string unixTimeToText(double seconds);

}  // namespace vornal::telemetry

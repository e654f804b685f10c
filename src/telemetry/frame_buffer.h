#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>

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
// The same text written into a buffer of kTimeTextLength characters, so that
// decoding a beacon allocates nothing; gives the text's length (0: no text).
inline constexpr std::size_t kTimeTextLength = 19;  // "YYYY-MM-DD HH:MM:SS"
std::size_t unixTimeToText(double seconds, std::span<char, kTimeTextLength> text);

// The readers are defined here so that the decoders' walk over a layout inlines
// them: a field is then a load, a byte swap and a conversion, not a call.
namespace frame_detail {

template <int Width>
using WordOf = std::conditional_t<Width == 2, std::uint16_t,
                                  std::conditional_t<Width == 4, std::uint32_t, std::uint64_t>>;

// The field's bytes as one word, the first byte most significant (BigEndian)
// or least significant: one load, and a byte swap where the host's order differs.
template <int Width, bool BigEndian>
inline std::uint64_t assembleWord(const std::uint8_t* field) {
  static_assert(Width == 2 || Width == 4 || Width == 8);
  WordOf<Width> word;
  std::memcpy(&word, field, Width);
  if constexpr (BigEndian != (std::endian::native == std::endian::big)) {
    if constexpr (Width == 2) word = __builtin_bswap16(word);
    if constexpr (Width == 4) word = __builtin_bswap32(word);
    if constexpr (Width == 8) word = __builtin_bswap64(word);
  }
  return word;
}

// A field that reaches past either end of the buffer: the bytes outside count
// as 0. Indices are formed in 64 bits so that no offset can overflow.
template <int Width, bool BigEndian, int Size>
std::uint64_t straddlingWordAt(const std::uint8_t (&bytes)[Size], int offset) {
  std::uint8_t field[Width] = {};
  for (int k = 0; k < Width; ++k) {
    const long long index = static_cast<long long>(offset) + k;
    if (index >= 0 && index < Size) field[k] = bytes[index];
  }
  return assembleWord<Width, BigEndian>(field);
}

template <int Width, bool BigEndian, int Size>
inline std::uint64_t wordAt(const std::uint8_t (&bytes)[Size], int offset) {
  if (offset >= 0 && offset <= Size - Width) [[likely]] {
    return assembleWord<Width, BigEndian>(bytes + offset);
  }
  return straddlingWordAt<Width, BigEndian>(bytes, offset);
}

}  // namespace frame_detail

inline std::uint8_t FrameBuffer::byteAt(int index) const {
  return index >= 0 && index < kSize ? bytes_[index] : 0;
}

// Up to 32 bits every integer is exact in a double, so converting the assembled
// word gives the same number as summing byte x 256^k in double arithmetic.
inline double FrameBuffer::readU8(int offset) const { return byteAt(offset); }

inline double FrameBuffer::readS8(int offset) const {
  return static_cast<std::int8_t>(byteAt(offset));
}

inline double FrameBuffer::readU16BE(int offset) const {
  return static_cast<std::uint16_t>(frame_detail::wordAt<2, true>(bytes_, offset));
}

inline double FrameBuffer::readS16BE(int offset) const {
  return static_cast<std::int16_t>(frame_detail::wordAt<2, true>(bytes_, offset));
}

inline double FrameBuffer::readU16LE(int offset) const {
  return static_cast<std::uint16_t>(frame_detail::wordAt<2, false>(bytes_, offset));
}

inline double FrameBuffer::readS16LE(int offset) const {
  return static_cast<std::int16_t>(frame_detail::wordAt<2, false>(bytes_, offset));
}

inline double FrameBuffer::readU32BE(int offset) const {
  return static_cast<std::uint32_t>(frame_detail::wordAt<4, true>(bytes_, offset));
}

inline double FrameBuffer::readFloatBE(int offset) const {
  return std::bit_cast<float>(static_cast<std::uint32_t>(frame_detail::wordAt<4, true>(bytes_, offset)));
}

inline double FrameBuffer::readDoubleBE(int offset) const {
  return std::bit_cast<double>(frame_detail::wordAt<8, true>(bytes_, offset));
}

}  // namespace vornal::telemetry

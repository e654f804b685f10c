#include "telemetry/frame_buffer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace vornal::telemetry {
namespace {

enum class ByteOrder { BigEndian, LittleEndian };
enum class Sign { Unsigned, Signed };

// The bytes of one field, least significant first. Indices are formed in 64 bits
// so that no offset, however close to INT_MAX or INT_MIN, can overflow; bytes
// outside the buffer read as 0.
template <std::size_t Width>
std::array<std::uint8_t, Width> gatherBytes(const FrameBuffer& buffer, int offset,
                                            ByteOrder order) {
  std::array<std::uint8_t, Width> bytes{};
  for (std::size_t k = 0; k < Width; ++k) {
    const std::size_t step = order == ByteOrder::BigEndian ? Width - 1 - k : k;
    const long long index = static_cast<long long>(offset) + static_cast<long long>(step);
    if (index >= 0 && index < FrameBuffer::kSize) bytes[k] = buffer.byteAt(static_cast<int>(index));
  }
  return bytes;
}

// Double arithmetic throughout, least significant byte first: a signed field
// whose top byte has its high bit set takes that byte as byte - 256. For 64-bit
// fields this rounds the way the sum does, which is what the records hold.
template <std::size_t Width>
double assembleInteger(const std::array<std::uint8_t, Width>& bytes, Sign sign) {
  double value = bytes[0];
  double factor = 1.0;
  for (std::size_t k = 1; k < Width; ++k) {
    factor *= 256.0;
    const bool negativeTop = sign == Sign::Signed && k == Width - 1 && bytes[k] >= 128;
    value += (negativeTop ? bytes[k] - 256.0 : static_cast<double>(bytes[k])) * factor;
  }
  return value;
}

// The exact bit pattern of a field, for the floating-point readers: a 64-bit
// pattern does not survive a trip through double arithmetic.
template <std::size_t Width>
std::uint64_t assembleWord(const std::array<std::uint8_t, Width>& bytes) {
  std::uint64_t word = 0;
  for (std::size_t k = Width; k-- > 0;) word = (word << 8) | bytes[k];
  return word;
}

}  // namespace

void FrameBuffer::load(std::span<const std::uint8_t> frame) {
  if (frame.empty()) return;
  const std::size_t stored = std::min(frame.size(), static_cast<std::size_t>(kSize));
  std::copy_n(frame.begin(), stored, bytes_);
  lastIndex_ = frame.size() - 1;
}

void FrameBuffer::setByte(std::size_t index, std::uint8_t value) {
  if (index < static_cast<std::size_t>(kSize)) bytes_[index] = value;
}

std::span<const std::uint8_t> FrameBuffer::storedFrame() const {
  const std::size_t stored = std::min(lastIndex_, static_cast<std::size_t>(kSize - 1)) + 1;
  return {bytes_, stored};
}

std::uint8_t FrameBuffer::byteAt(int index) const {
  return index >= 0 && index < kSize ? bytes_[index] : 0;
}

double FrameBuffer::readU8(int offset) const { return byteAt(offset); }

double FrameBuffer::readS8(int offset) const {
  const int byte = byteAt(offset);
  return byte <= 127 ? byte : byte - 256;
}

double FrameBuffer::readU16BE(int offset) const {
  return assembleInteger(gatherBytes<2>(*this, offset, ByteOrder::BigEndian), Sign::Unsigned);
}

double FrameBuffer::readS16BE(int offset) const {
  return assembleInteger(gatherBytes<2>(*this, offset, ByteOrder::BigEndian), Sign::Signed);
}

double FrameBuffer::readU16LE(int offset) const {
  return assembleInteger(gatherBytes<2>(*this, offset, ByteOrder::LittleEndian), Sign::Unsigned);
}

double FrameBuffer::readS16LE(int offset) const {
  return assembleInteger(gatherBytes<2>(*this, offset, ByteOrder::LittleEndian), Sign::Signed);
}

double FrameBuffer::readU32BE(int offset) const {
  return assembleInteger(gatherBytes<4>(*this, offset, ByteOrder::BigEndian), Sign::Unsigned);
}

double FrameBuffer::readU64BE(int offset) const {
  return assembleInteger(gatherBytes<8>(*this, offset, ByteOrder::BigEndian), Sign::Unsigned);
}

double FrameBuffer::readFloatBE(int offset) const {
  const auto word = assembleWord(gatherBytes<4>(*this, offset, ByteOrder::BigEndian));
  return std::bit_cast<float>(static_cast<std::uint32_t>(word));
}

double FrameBuffer::readDoubleBE(int offset) const {
  return std::bit_cast<double>(assembleWord(gatherBytes<8>(*this, offset, ByteOrder::BigEndian)));
}

namespace {

// Latest instant with a four-digit year: 9999-12-31 23:59:59.
constexpr double kLastRenderableSecond = 253402300799.0;

void putDigits(char* out, long long value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

}  // namespace

std::string unixTimeToText(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0.0 || seconds > kLastRenderableSecond ||
      seconds != std::floor(seconds)) {
    return {};
  }
  const auto total = static_cast<long long>(seconds);
  const long long days = total / 86400;
  const long long secondOfDay = total % 86400;

  // Civil date from a day count (proleptic Gregorian), counting 400-year eras
  // from 0000-03-01 so that a leap day falls at the end of its year.
  const long long z = days + 719468;
  const long long era = z / 146097;
  const long long dayOfEra = z - era * 146097;
  const long long yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const long long monthIndex = (5 * dayOfYear + 2) / 153;  // 0 = March
  const long long day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
  const long long month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
  const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

  std::string text = "0000-00-00 00:00:00";
  putDigits(&text[0], year, 4);
  putDigits(&text[5], month, 2);
  putDigits(&text[8], day, 2);
  putDigits(&text[11], secondOfDay / 3600, 2);
  putDigits(&text[14], secondOfDay / 60 % 60, 2);
  putDigits(&text[17], secondOfDay % 60, 2);
  return text;
}

}  // namespace vornal::telemetry

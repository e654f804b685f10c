#include "telemetry/frame_buffer.h"

#include "telemetry/utc_time.h"

#include <algorithm>
#include <chrono>
#include <array>
#include <cstddef>
#include <cstring>
#include <string>

namespace vornal::telemetry {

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

// Summed in double arithmetic, least significant byte first. Past 2^53 the
// partial sums round, and the records hold what that sum gives, which is not
// always the nearest double to the 64-bit integer.
double FrameBuffer::readU64BE(int offset) const {
  const std::uint64_t word = frame_detail::wordAt<8, true>(bytes_, offset);
  double value = static_cast<double>(word & 0xFF);
  double factor = 1.0;
  for (int k = 1; k < 8; ++k) {
    factor *= 256.0;
    value += static_cast<double>((word >> (8 * k)) & 0xFF) * factor;
  }
  return value;
}

namespace {

// Latest instant with a four-digit year: 9999-12-31 23:59:59.
constexpr double kLastRenderableSecond = 253402300799.0;


void putDigits(char* out, int value, int width) {
  for (int i = width - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

// "00".."99", for the three fields of the time of day that every call writes.
constexpr auto kTwoDigits = [] {
  std::array<char, 200> digits{};
  for (std::size_t value = 0; value < 100; ++value) {
    digits[2 * value] = static_cast<char>('0' + value / 10);
    digits[2 * value + 1] = static_cast<char>('0' + value % 10);
  }
  return digits;
}();

void putTwoDigits(char* out, int value) {
  std::memcpy(out, &kTwoDigits[2 * static_cast<std::size_t>(value)], 2);
}

// Writes the text into out and gives its length, or 0 when the seconds have no
// text form.
std::size_t formatUnixTime(double seconds, char* out) {
  // NaN fails the range test; within the range, a whole number is its own
  // truncation (a conversion, where std::floor is a library call on plain x86-64).
  if (!(seconds >= 0.0 && seconds <= kLastRenderableSecond)) return 0;
  const auto total = static_cast<long long>(seconds);
  if (static_cast<double>(total) != seconds) return 0;
  // Up to the year 9999 both fit an int easily.
  const auto days = static_cast<int>(total / 86400);
  const auto secondOfDay = static_cast<int>(total % 86400);

  // Beacons come in time order, so the date is nearly always that of the last
  // call; the calendar arithmetic runs once per day of the input.
  thread_local int cachedDays = -1;
  thread_local char cachedDate[10];
  if (days != cachedDays) {
    const std::chrono::year_month_day date = civilDate(days);
    const int year = static_cast<int>(date.year());
    const auto month = static_cast<int>(static_cast<unsigned>(date.month()));
    const auto day = static_cast<int>(static_cast<unsigned>(date.day()));
    putDigits(&cachedDate[0], year, 4);
    cachedDate[4] = '-';
    putDigits(&cachedDate[5], month, 2);
    cachedDate[7] = '-';
    putDigits(&cachedDate[8], day, 2);
    cachedDays = days;
  }
  std::memcpy(out, cachedDate, sizeof cachedDate);
  out[10] = ' ';
  putTwoDigits(&out[11], secondOfDay / 3600);
  out[13] = ':';
  putTwoDigits(&out[14], secondOfDay / 60 % 60);
  out[16] = ':';
  putTwoDigits(&out[17], secondOfDay % 60);
  return kTimeTextLength;
}

}  // namespace

std::string unixTimeToText(double seconds) {
  char text[kTimeTextLength];
  return std::string(text, formatUnixTime(seconds, text));
}

std::size_t unixTimeToText(double seconds, std::span<char, kTimeTextLength> text) {
  return formatUnixTime(seconds, text.data());
}

}  // namespace vornal::telemetry

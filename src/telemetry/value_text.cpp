#include "telemetry/value_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string_view>

// Without SSE2 the digits are put together in plain words. Every build of the
// project also compiles that branch on its own (VORNAL_VALUE_TEXT_PORTABLE, the
// library vornal_value_text_portable) and runs the value-text tests and fuzz
// target on it, so it is checked on machines that would never take it.
#if defined(__SSE2__) && !defined(VORNAL_VALUE_TEXT_PORTABLE)
#define VORNAL_VALUE_TEXT_SSE2 1
#include <emmintrin.h>
#endif

static_assert(std::endian::native == std::endian::little, "digit bytes are stored as little-endian words");

namespace vornal::telemetry {
namespace {

constexpr int kDigits = 15;  // significant digits of every value text
constexpr std::uint64_t kLowest15 = 100'000'000'000'000;     // 10^14
constexpr std::uint64_t kPastHighest15 = 1'000'000'000'000'000;  // 10^15

// Powers of ten up to 10^22, the largest one a double holds exactly.
constexpr std::array<double, 23> kExactPowers = [] {
  std::array<double, 23> powers{};
  double p = 1.0;
  for (double& slot : powers) {
    slot = p;
    p *= 10.0;
  }
  return powers;
}();

// The eight decimal digits of a value below 10^8, leading zeros included, one
// digit per byte with the first digit in the lowest byte (0 to 9, not yet
// characters): the value is split into halves, quarters and single digits in
// all lanes of one word at once, each division by 10^4, 100 and 10 a multiply
// and shift that is exact for the lane's range.
constexpr std::uint64_t eightDigitBytes(std::uint32_t value) {
  const std::uint64_t halves = value / 10'000 | std::uint64_t{value % 10'000} << 32;
  const std::uint64_t hundreds = ((halves * 5243) >> 19) & 0x0000'007F'0000'007FULL;
  const std::uint64_t pairs = hundreds | (halves - 100 * hundreds) << 16;
  const std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F'000F'000F'000FULL;
  return tens | (pairs - 10 * tens) << 8;
}

#ifdef VORNAL_VALUE_TEXT_SSE2
// The digits of two values below 10^8, eight each, one per byte (0 to 9), the
// first of `high` in the lowest byte, then those of `low`: the same steps as
// eightDigitBytes, for the sixteen digits at once.
__m128i sixteenDigitBytes(std::uint32_t high, std::uint32_t low) {
  const __m128i values = _mm_set_epi64x(low, high);
  // Each value's upper and lower four digits: x / 10^4 is (x * 0xD1B71759) >> 45
  // for any 32-bit x.
  const __m128i upper =
      _mm_srli_epi64(_mm_mul_epu32(values, _mm_set1_epi32(static_cast<int>(0xD1B7'1759U))), 45);
  const __m128i lower = _mm_sub_epi32(values, _mm_mul_epu32(upper, _mm_set1_epi32(10'000)));
  // 16-bit lanes, times 4: upper of high, 0, upper of low, 0, lower of high, 0,
  // lower of low, 0; then each group of four digits in four lanes.
  const __m128i groups = _mm_slli_epi16(_mm_packs_epi32(upper, lower), 2);
  const __m128i highGroups = _mm_shufflehi_epi16(_mm_shufflelo_epi16(groups, 0x00), 0x00);
  const __m128i lowGroups = _mm_shufflehi_epi16(_mm_shufflelo_epi16(groups, 0xAA), 0xAA);
  // x / 1000, x / 100, x / 10 and x of a group x below 10^4, each a multiply
  // keeping the high half, then a shift done as a second one: 4x * 8389 >> 25,
  // 4x * 5243 >> 21, 4x * 13108 >> 19, 4x * 32768 >> 17 (exact for every x).
  const __m128i divisors = _mm_set_epi16(static_cast<short>(32768), 13108, 5243, 8389,
                                         static_cast<short>(32768), 13108, 5243, 8389);
  const __m128i shifts = _mm_set_epi16(static_cast<short>(1 << 15), 1 << 13, 1 << 11, 1 << 7,
                                       static_cast<short>(1 << 15), 1 << 13, 1 << 11, 1 << 7);
  const auto digitsOf = [&](__m128i fourTimes) {
    // a, ab, abc, abcd less ten times 0, a, ab, abc: a, b, c, d.
    const __m128i prefixes = _mm_mulhi_epu16(_mm_mulhi_epu16(fourTimes, divisors), shifts);
    return _mm_sub_epi16(prefixes, _mm_slli_epi64(_mm_mullo_epi16(prefixes, _mm_set1_epi16(10)), 16));
  };
  return _mm_packus_epi16(digitsOf(highGroups), digitsOf(lowGroups));
}
#endif

constexpr std::uint64_t kZeroCharacters = 0x3030'3030'3030'3030ULL;

// The digit bytes stored as characters, first digit first (little-endian words).
void storeDigitBytes(char* out, std::uint64_t digitBytes) {
  const std::uint64_t characters = digitBytes + kZeroCharacters;
  std::memcpy(out, &characters, sizeof characters);
}

// A whole number of 1 to 10^8 - 1 written without leading zeros; 8 characters
// are written, the returned end is after the digits.
char* writeSmallWhole(char* out, std::uint32_t value) {
  const std::uint64_t digitBytes = eightDigitBytes(value);
  // The leading zeros are the lowest zero bytes.
  const int leadingZeros = std::countr_zero(digitBytes) / 8;
  storeDigitBytes(out, digitBytes >> (8 * leadingZeros));
  return out + 8 - leadingZeros;
}

char* copyText(char* out, std::string_view text) { return std::copy(text.begin(), text.end(), out); }

// printf's %.15G through the standard library's exact formatting; the locale is
// never consulted, so the separator is put in by hand.
char* writeGeneral(char* out, double value, char decimalSeparator) {
  const auto result = std::to_chars(out, out + kValueTextMax, value, std::chars_format::general, kDigits);
  for (char* c = out; c != result.ptr; ++c) {
    if (*c == 'e') {
      *c = 'E';
    } else if (*c == '.') {
      *c = decimalSeparator;
    }
  }
  return result.ptr;
}

// Fifteen significant digits of a value between 1e-4 and 1e15: an integer of
// fifteen digits and the decimal exponent of its first digit, or false when the
// exponent cannot be had with an exact power of ten. The product of the value and
// an exact power of ten is rounded once; a fused multiply-add gives what that
// rounding dropped, exactly, so the product's distance from one half is known
// exactly too and the last digit rounds as the exact product would.
bool fifteenDigits(double magnitude, int& exponent, std::uint64_t& digits) {
  // A guess from the binary exponent (log10 of 2 is 0.30103), at most one off
  // either way; the unrounded product tells which.
  // Read off the bits: frexp and floor are library calls on a plain x86-64 build.
  const int binaryExponent = static_cast<int>((std::bit_cast<std::uint64_t>(magnitude) >> 52) & 0x7FF) - 1023;
  const double estimate = binaryExponent * 0.30102999566398120;
  exponent = static_cast<int>(estimate) - (estimate < 0 ? 1 : 0);
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int scale = kDigits - 1 - exponent;
    if (scale < 0 || scale >= static_cast<int>(kExactPowers.size())) return false;
    const double product = magnitude * kExactPowers[static_cast<std::size_t>(scale)];
    if (product < static_cast<double>(kLowest15)) {
      --exponent;
      continue;
    }
    if (product >= static_cast<double>(kPastHighest15)) {
      ++exponent;
      continue;
    }
    const double power = kExactPowers[static_cast<std::size_t>(scale)];
    const auto whole = static_cast<std::uint64_t>(product);  // the floor, as product > 0
    // Both exact: the product is a multiple of 1/64 below 2^50, and the
    // multiply-add's single rounding leaves the dropped part whole, as it is
    // smaller than a unit of the product's last place.
    const double fromHalf = (product - static_cast<double>(whole)) - 0.5;
    const double dropped = std::fma(magnitude, power, -product);
    // The sign of a sum of two doubles is that of the exact sum; zero only
    // when that sum is zero: an exact tie, common among single-precision
    // values of a few thousand, which printf rounds to the even digit.
    const double beyondHalf = fromHalf + dropped;
    // Without branches: which way a value rounds is as good as random, and a
    // mispredicted jump costs more than the arithmetic.
    const auto up = static_cast<std::uint64_t>(beyondHalf > 0.0) |
                    (static_cast<std::uint64_t>(beyondHalf == 0.0) & whole);
    digits = whole + (up & 1U);
    if (digits == kPastHighest15) {  // 9.99…95 rounds to a new leading digit
      ++exponent;
      digits = kLowest15;
    }
    return true;
  }
  return false;
}

}  // namespace

char* writeValueText(char* out, double value, char decimalSeparator) {
  if (std::isnan(value)) return copyText(out, "NaN");
  if (std::isinf(value)) return copyText(out, value > 0 ? "Infinity" : "-Infinity");
  if (value == 0.0) return copyText(out, "0");  // also -0, which would otherwise print a sign

  // Most decoded values are whole numbers; below 1e15 their text is just their digits.
  const double magnitude = std::fabs(value);
  if (magnitude < 1e15) {
    const auto whole = static_cast<long long>(value);
    if (static_cast<double>(whole) == value) {
      if (magnitude < 1e8) {
        *out = '-';
        return writeSmallWhole(out + (value < 0 ? 1 : 0), static_cast<std::uint32_t>(magnitude));
      }
      return std::to_chars(out, out + kValueTextMax, whole).ptr;
    }
  }
  // Exponent form (below 1e-4, from 1e15) is rare enough for the exact path.
  if (magnitude < 1e-4 || magnitude >= 1e15) return writeGeneral(out, value, decimalSeparator);

  // The rest are fixed-point texts such as 23.5 or 0.666666666666667.
  int exponent = 0;
  std::uint64_t digits = 0;
  if (!fifteenDigits(magnitude, exponent, digits)) return writeGeneral(out, value, decimalSeparator);
  // Rounding may have reached 1e15 or fallen below 1e-4: printf's choice of form
  // goes by the rounded exponent.
  if (exponent >= kDigits || exponent < -4) return writeGeneral(out, value, decimalSeparator);

  // The fifteen digits as 7 + 8, the first digit never zero. The text is put
  // together with stores of fixed size, which need no jumps on its length (the
  // sign and the lengths are as good as random from one value to the next).
  const auto high = static_cast<std::uint32_t>(digits / 100'000'000);
  const auto low = static_cast<std::uint32_t>(digits % 100'000'000);
  *out = '-';
  char* const start = out + (value < 0 ? 1 : 0);
  int length = 0;
#ifdef VORNAL_VALUE_TEXT_SSE2
  // In a register: bytes stored in pieces and read back at once wait for the
  // pieces to reach the cache, which cost more than the rest of the text.
  const __m128i digitBytes = sixteenDigitBytes(high, low);
  // Trailing zeros end the text: the last digit that is not zero (byte 0 is
  // the leading zero of the upper seven).
  const unsigned nonZero =
      ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(digitBytes, _mm_setzero_si128()))) & 0xFFFEU;
  const int significant = std::bit_width(nonZero) - 1;
  const __m128i withLeadingZero = _mm_or_si128(digitBytes, _mm_set1_epi8('0'));
  const __m128i digitText = _mm_srli_si128(withLeadingZero, 1);
  if (exponent >= 0) {
    // The whole digits, the separator, then the rest one byte further on:
    // chosen byte by byte by comparing each position with the count.
    const int whole = exponent + 1;
    const __m128i position = _mm_set_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m128i wholeCount = _mm_set1_epi8(static_cast<char>(whole));
    const __m128i inWhole = _mm_cmplt_epi8(position, wholeCount);
    const __m128i atSeparator = _mm_cmpeq_epi8(position, wholeCount);
    const __m128i text =
        _mm_or_si128(_mm_or_si128(_mm_and_si128(inWhole, digitText),
                                  _mm_and_si128(atSeparator, _mm_set1_epi8(decimalSeparator))),
                     _mm_andnot_si128(_mm_or_si128(inWhole, atSeparator), withLeadingZero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(start), text);
    const int fraction = significant - whole;
    length = fraction > 0 ? whole + 1 + fraction : whole;
  } else {
    const int zeros = -exponent - 1;  // 0 to 3
    // "0" and the separator, then zeros.
    const std::uint64_t leadingText =
        0x3030'3030'3030'0030ULL | std::uint64_t{static_cast<unsigned char>(decimalSeparator)} << 8;
    std::memcpy(start, &leadingText, sizeof leadingText);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(start + 2 + zeros), digitText);
    length = 2 + zeros + significant;
  }
#else
  // The first word's lowest byte is the leading zero; trailing zeros are the
  // highest zero bytes.
  const std::uint64_t highBytes = eightDigitBytes(high);
  const std::uint64_t lowBytes = eightDigitBytes(low);
  const int significant = lowBytes != 0 ? kDigits - std::countl_zero(lowBytes) / 8
                                        : kDigits - 8 - std::countl_zero(highBytes) / 8;
  // The digits, then zeros: the copies below take 16 digits from any start,
  // into a line long enough for them, handed out whole.
  char text[32];
  storeDigitBytes(text, highBytes);
  storeDigitBytes(text + 8, lowBytes);
  std::memset(text + 16, '0', 16);
  const char* const first = text + 1;
  char line[48];
  char* const inLine = line + (start - out);
  if (exponent >= 0) {
    const int whole = exponent + 1;
    std::memcpy(inLine, first, 16);
    inLine[whole] = decimalSeparator;
    std::memcpy(inLine + whole + 1, first + whole, 16);
    const int fraction = significant - whole;
    length = fraction > 0 ? whole + 1 + fraction : whole;
  } else {
    inLine[0] = '0';
    inLine[1] = decimalSeparator;
    std::memset(inLine + 2, '0', 3);
    const int zeros = -exponent - 1;  // 0 to 3
    std::memcpy(inLine + 2 + zeros, first, 16);
    length = 2 + zeros + significant;
  }
  std::memcpy(start, inLine, kValueTextMax - 1);
#endif
  return start + length;
}

std::string valueText(double value, char decimalSeparator) {
  char buffer[kValueTextMax];
  return std::string(buffer, writeValueText(buffer, value, decimalSeparator));
}

}  // namespace vornal::telemetry

#include "input/hex_dump.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VORNAL_HEX_DUMP_SSSE3 1
#include <immintrin.h>
#endif

namespace vornal::input {
namespace {

// "00 " .. "FF ": the dump cell of every byte value, blank included (and padded
// to four characters), so a frame is dumped by copying one cell per byte.
constexpr std::array<std::array<char, 4>, 256> kHexCells = [] {
  constexpr char kDigits[] = "0123456789ABCDEF";
  std::array<std::array<char, 4>, 256> cells{};
  for (std::size_t value = 0; value < cells.size(); ++value) {
    cells[value] = {kDigits[value >> 4], kDigits[value & 0x0F], ' ', ' '};
  }
  return cells;
}();

// The cell of every byte value as the low three bytes of a word, and the same
// shifted to follow another cell: two cells are one OR and one 8-byte store.
template <unsigned Shift>
constexpr std::array<std::uint64_t, 256> kCellWords = [] {
  std::array<std::uint64_t, 256> words{};
  for (std::size_t value = 0; value < words.size(); ++value) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      word |= static_cast<std::uint64_t>(static_cast<unsigned char>(kHexCells[value][i])) << (8 * i);
    }
    words[value] = word << Shift;
  }
  return words;
}();

#ifdef VORNAL_HEX_DUMP_SSSE3

// For the three 16-character stores of a 16-byte block: which byte's high
// digit and which byte's low digit goes to each character (0x80: none), and
// the blanks between cells.
struct BlockShuffle {
  std::array<std::array<std::uint8_t, 16>, 3> high{};
  std::array<std::array<std::uint8_t, 16>, 3> low{};
  std::array<std::array<std::uint8_t, 16>, 3> blank{};
};

constexpr BlockShuffle kBlockShuffle = [] {
  BlockShuffle shuffle;
  for (std::size_t position = 0; position < 48; ++position) {
    const std::size_t store = position / 16;
    const std::size_t lane = position % 16;
    const auto byte = static_cast<std::uint8_t>(position / 3);
    const std::size_t place = position % 3;
    shuffle.high[store][lane] = place == 0 ? byte : 0x80;
    shuffle.low[store][lane] = place == 1 ? byte : 0x80;
    shuffle.blank[store][lane] = place == 2 ? ' ' : 0;
  }
  return shuffle;
}();

__m128i load(const std::array<std::uint8_t, 16>& lanes) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(lanes.data()));
}

// Sixteen characters of a block's dump: its digits moved to their places, the
// blanks between.
__attribute__((target("ssse3"))) inline __m128i spread(__m128i highDigits, __m128i lowDigits, __m128i high,
                                                      __m128i low, __m128i blank) {
  return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(highDigits, high), _mm_shuffle_epi8(lowDigits, low)), blank);
}

// Sixteen bytes at a time: the digits looked up from the nibbles with a byte
// shuffle, then spread to their places in three stores. Several times faster
// than one table cell per byte on frames of a hundred bytes.
__attribute__((target("ssse3"))) char* writeHexDumpSsse3(std::span<const std::uint8_t> bytes, char* out) {
  const std::uint8_t* byte = bytes.data();
  const std::uint8_t* const end = byte + bytes.size();
  if (end - byte >= 16) {
    const __m128i digits = _mm_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D',
                                         'E', 'F');
    const __m128i nibble = _mm_set1_epi8(0x0F);
    // Named one by one rather than looped over, so that all nine stay in
    // registers instead of being reloaded from the stack for every block.
    const __m128i high0 = load(kBlockShuffle.high[0]);
    const __m128i high1 = load(kBlockShuffle.high[1]);
    const __m128i high2 = load(kBlockShuffle.high[2]);
    const __m128i low0 = load(kBlockShuffle.low[0]);
    const __m128i low1 = load(kBlockShuffle.low[1]);
    const __m128i low2 = load(kBlockShuffle.low[2]);
    const __m128i blank0 = load(kBlockShuffle.blank[0]);
    const __m128i blank1 = load(kBlockShuffle.blank[1]);
    const __m128i blank2 = load(kBlockShuffle.blank[2]);
    for (; end - byte >= 16; byte += 16, out += 48) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(byte));
      const __m128i highDigits = _mm_shuffle_epi8(digits, _mm_and_si128(_mm_srli_epi16(block, 4), nibble));
      const __m128i lowDigits = _mm_shuffle_epi8(digits, _mm_and_si128(block, nibble));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), spread(highDigits, lowDigits, high0, low0, blank0));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), spread(highDigits, lowDigits, high1, low1, blank1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), spread(highDigits, lowDigits, high2, low2, blank2));
    }
  }
  return writeHexDumpPlain(std::span<const std::uint8_t>(byte, end), out);
}

__attribute__((target("avx2"))) __m256i bothLanes(const std::array<std::uint8_t, 16>& low,
                                                   const std::array<std::uint8_t, 16>& high) {
  return _mm256_set_m128i(load(high), load(low));
}

__attribute__((target("avx2"))) inline __m256i spread(__m256i highDigits, __m256i lowDigits, __m256i high,
                                                     __m256i low, __m256i blank) {
  return _mm256_or_si256(
      _mm256_or_si256(_mm256_shuffle_epi8(highDigits, high), _mm256_shuffle_epi8(lowDigits, low)), blank);
}

// Thirty-two bytes at a time where the processor has AVX2. A 256-bit byte
// shuffle moves bytes only within each 128-bit half, so each store's source
// is arranged first: its halves need bytes 0-15 and 0-15 (the first store),
// 0-15 and 16-31 (the block as it is), 16-31 and 16-31 (the last); the masks
// are those of the 16-byte writer, two by two. What is left, 0 to 31 bytes,
// goes to the 16-byte writer.
__attribute__((target("avx2"))) char* writeHexDumpAvx2(std::span<const std::uint8_t> bytes, char* out) {
  const std::uint8_t* byte = bytes.data();
  const std::uint8_t* const end = byte + bytes.size();
  if (end - byte >= 32) {
    const __m256i digits = _mm256_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B', 'C', 'D',
                                            'E', 'F', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B',
                                            'C', 'D', 'E', 'F');
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const auto& shuffle = kBlockShuffle;
    const __m256i high0 = bothLanes(shuffle.high[0], shuffle.high[1]);
    const __m256i high1 = bothLanes(shuffle.high[2], shuffle.high[0]);
    const __m256i high2 = bothLanes(shuffle.high[1], shuffle.high[2]);
    const __m256i low0 = bothLanes(shuffle.low[0], shuffle.low[1]);
    const __m256i low1 = bothLanes(shuffle.low[2], shuffle.low[0]);
    const __m256i low2 = bothLanes(shuffle.low[1], shuffle.low[2]);
    const __m256i blank0 = bothLanes(shuffle.blank[0], shuffle.blank[1]);
    const __m256i blank1 = bothLanes(shuffle.blank[2], shuffle.blank[0]);
    const __m256i blank2 = bothLanes(shuffle.blank[1], shuffle.blank[2]);
    for (; end - byte >= 32; byte += 32, out += 96) {
      const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(byte));
      const __m256i highDigits =
          _mm256_shuffle_epi8(digits, _mm256_and_si256(_mm256_srli_epi16(block, 4), nibble));
      const __m256i lowDigits = _mm256_shuffle_epi8(digits, _mm256_and_si256(block, nibble));
      // 0x44: the first half in both halves; 0xEE: the second.
      const __m256i firstHigh = _mm256_permute4x64_epi64(highDigits, 0x44);
      const __m256i firstLow = _mm256_permute4x64_epi64(lowDigits, 0x44);
      const __m256i secondHigh = _mm256_permute4x64_epi64(highDigits, 0xEE);
      const __m256i secondLow = _mm256_permute4x64_epi64(lowDigits, 0xEE);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), spread(firstHigh, firstLow, high0, low0, blank0));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32),
                          spread(highDigits, lowDigits, high1, low1, blank1));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 64),
                          spread(secondHigh, secondLow, high2, low2, blank2));
    }
    // The 16-byte writer's instructions are not VEX-encoded: on some processors
    // they pay for upper halves left dirty.
    _mm256_zeroupper();
  }
  return writeHexDumpSsse3(std::span<const std::uint8_t>(byte, end), out);
}

const bool kHasAvx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();

const bool kHasSsse3 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3") != 0;
}();

#endif

}  // namespace

// The stores overlap (eight bytes written for six), which is cheaper than three
// single stores per byte.
char* writeHexDumpPlain(std::span<const std::uint8_t> bytes, char* out) {
  const std::uint8_t* byte = bytes.data();
  const std::uint8_t* const end = byte + bytes.size();
  if constexpr (std::endian::native == std::endian::little) {
    for (; end - byte >= 2; byte += 2, out += 6) {
      const std::uint64_t pair = kCellWords<0>[byte[0]] | kCellWords<24>[byte[1]];
      std::memcpy(out, &pair, 8);
    }
  }
  for (; byte != end; ++byte, out += 3) std::memcpy(out, kHexCells[*byte].data(), 4);
  return out;
}

char* writeHexDump(std::span<const std::uint8_t> bytes, char* out) {
#ifdef VORNAL_HEX_DUMP_SSSE3
  if (kHasAvx2) return writeHexDumpAvx2(bytes, out);
  if (kHasSsse3) return writeHexDumpSsse3(bytes, out);
#endif
  return writeHexDumpPlain(bytes, out);
}

bool hexDumpIsVectorised() {
#ifdef VORNAL_HEX_DUMP_SSSE3
  return kHasSsse3;
#else
  return false;
#endif
}

}  // namespace vornal::input

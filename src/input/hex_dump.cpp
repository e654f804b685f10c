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

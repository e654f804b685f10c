#include "input/hex_dump.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace vornal::input {
namespace {

std::string printfDump(std::span<const std::uint8_t> bytes) {
  std::string text;
  for (const std::uint8_t byte : bytes) {
    char cell[4];
    std::snprintf(cell, sizeof cell, "%02X ", static_cast<unsigned>(byte));
    text += cell;
  }
  return text;
}

using Writer = char* (*)(std::span<const std::uint8_t>, char*);

// The dump of `bytes` by `write`, with a guard after the room it is given: the
// writer may use its slack, never more.
std::string dumpWith(Writer write, std::span<const std::uint8_t> bytes) {
  constexpr char kGuard = '\x7F';
  constexpr std::size_t kGuardSize = 64;
  std::string room(bytes.size() * 3 + kHexDumpSlack + kGuardSize, kGuard);
  const char* end = write(bytes, room.data());
  EXPECT_EQ(end, room.data() + bytes.size() * 3);
  EXPECT_EQ(room.substr(bytes.size() * 3 + kHexDumpSlack), std::string(kGuardSize, kGuard)) << bytes.size();
  return room.substr(0, bytes.size() * 3);
}

// Every byte value at every place of a 16-byte block, at every start alignment
// and at lengths that end in every tail of a block. Up to 70 bytes, a processor
// with AVX2 writes one or two 32-byte blocks, then the 16-byte writer at most one
// block, then the table writer the tail: every combination of the three is met.
TEST(HexDump, BothWritersGivePrintfsTextForEveryByteLengthAndAlignment) {
  std::vector<std::uint8_t> bytes;
  for (int round = 0; round < 3; ++round) {
    for (int value = 0; value < 256; ++value) bytes.push_back(static_cast<std::uint8_t>(value * 7 + round));
  }
  for (std::size_t offset = 0; offset < 16; ++offset) {
    for (std::size_t length = 0; length <= 70; ++length) {
      const auto piece = std::span<const std::uint8_t>(bytes).subspan(offset, length);
      const std::string expected = printfDump(piece);
      EXPECT_EQ(dumpWith(&writeHexDump, piece), expected) << offset << " " << length;
      EXPECT_EQ(dumpWith(&writeHexDumpPlain, piece), expected) << offset << " " << length;
    }
  }
  const std::span<const std::uint8_t> all(bytes);
  EXPECT_EQ(dumpWith(&writeHexDump, all), printfDump(all));
  EXPECT_EQ(dumpWith(&writeHexDumpPlain, all), printfDump(all));
  if (!hexDumpIsVectorised()) GTEST_LOG_(INFO) << "no vector writer on this processor: only the table writer ran";
}

}  // namespace
}  // namespace vornal::input

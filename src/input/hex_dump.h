#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The debug log's hex dump: "0A 1B ... ", three characters per byte.
namespace vornal::input {

// What a hex dump writer may write past the dump (the spare bytes of its wide
// stores): the caller gives this much more room, and what lands there is not
// part of the dump.
inline constexpr std::size_t kHexDumpSlack = 2;

// Writes the dump of `bytes` at `out` and returns its end. Uses the vector
// writer where the processor has one, the table writer otherwise; both give the
// same characters.
char* writeHexDump(std::span<const std::uint8_t> bytes, char* out);

// The table writer alone, on any processor.
char* writeHexDumpPlain(std::span<const std::uint8_t> bytes, char* out);

// Whether writeHexDump uses the vector writer on this processor.
bool hexDumpIsVectorised();

}  // namespace vornal::input

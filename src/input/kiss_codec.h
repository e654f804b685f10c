#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// KISS framing bytes and their escaping: the one place that turns a frame into
// the bytes between two FEND and back.
namespace vornal::input {

inline constexpr std::uint8_t kFend = 0xC0;
inline constexpr std::uint8_t kFesc = 0xDB;
inline constexpr std::uint8_t kTfend = 0xDC;
inline constexpr std::uint8_t kTfesc = 0xDD;

// Appends the frame with FEND as FESC TFEND and FESC as FESC TFESC.
void appendEscaped(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> frame);

// A piece between two FEND, unescaped. `bytes` holds the first bytes of the
// frame (all of them when it fits the room given); `length` counts them all.
struct UnescapedFrame {
  std::span<const std::uint8_t> bytes;
  std::size_t length;
};

// Reads the piece left to right: FESC TFEND gives FEND, FESC TFESC gives FESC,
// and a FESC that starts no such pair stays as it is, leaving the next byte to
// be read on its own. A piece without FESC is given back as it stands; otherwise
// at most room.size() bytes are written to room and the rest only counted, so
// no piece, however long, allocates.
UnescapedFrame unescape(std::span<const std::uint8_t> piece, std::span<std::uint8_t> room);

// The unescaped length of a piece that arrives in parts, by the rule of unescape:
// feed every part in order, then read length.
class UnescapedLength {
 public:
  void add(std::span<const std::uint8_t> part) {
    for (const std::uint8_t byte : part) {
      if (pairOpen_ && (byte == kTfend || byte == kTfesc)) {
        pairOpen_ = false;  // the second byte of a pair adds nothing
        continue;
      }
      ++length_;
      pairOpen_ = byte == kFesc;
    }
  }
  std::size_t length() const { return length_; }

 private:
  std::size_t length_ = 0;
  bool pairOpen_ = false;  // the last byte was a FESC that may start a pair
};

}  // namespace vornal::input

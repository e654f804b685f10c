/*
 * Turns frames into KISS-escaped bytes and back. appendEscaped widens each FEND and FESC into a
 * two-byte pair. unescape finds each FESC with memchr, then copies the runs between them and each
 * decoded byte into the caller's room, counting past the room's end without writing.
 */
#include "input/kiss_codec.h"

#include <algorithm>
#include <cstring>

namespace vornal::input {

void appendEscaped(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> frame) {
  for (std::uint8_t byte : frame) {
    if (byte == kFend) {
      out.push_back(kFesc);
      out.push_back(kTfend);
    } else if (byte == kFesc) {
      out.push_back(kFesc);
      out.push_back(kTfesc);
    } else {
      out.push_back(byte);
    }
  }
}

UnescapedFrame unescape(std::span<const std::uint8_t> piece, std::span<std::uint8_t> room) {
  const std::uint8_t* in = piece.data();
  const std::uint8_t* const end = in + piece.size();
  const auto nextFesc = [&end](const std::uint8_t* from) {
    return static_cast<const std::uint8_t*>(std::memchr(from, kFesc, static_cast<std::size_t>(end - from)));
  };
  const std::uint8_t* fesc = piece.empty() ? nullptr : nextFesc(in);
  // Most frames hold no escape: they are used as they stand.
  if (fesc == nullptr) return {piece, piece.size()};

  const std::size_t keep = room.size();
  std::size_t length = 0;
  for (;;) {
    // Runs without FESC are copied whole.
    const std::uint8_t* const runEnd = fesc != nullptr ? fesc : end;
    const auto run = static_cast<std::size_t>(runEnd - in);
    if (length < keep) std::memcpy(room.data() + length, in, std::min(run, keep - length));
    length += run;
    in = runEnd;
    if (in == end) break;

    std::uint8_t byte = kFesc;
    ++in;
    // A FESC at the piece's end or before any other byte stays FESC, and that next byte is read on
    // its own. Example: DB DC 41 gives C0 41, length 2.
    if (in != end && (*in == kTfend || *in == kTfesc)) {
      byte = *in == kTfend ? kFend : kFesc;
      ++in;
    }
    if (length < keep) room[length] = byte;
    ++length;
    fesc = nextFesc(in);
  }
  // length can exceed bytes.size() when the room was too small for the whole frame.
  return {room.first(std::min(length, keep)), length};
}

}  // namespace vornal::input

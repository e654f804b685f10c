#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "input/kiss_codec.h"
#include "input/kiss_import.h"

// What gr-satellites with GNU Radio 3.10 prints for the frames of a KISS file
// ("--kiss_in pass.kss --hexdump"): before every frame the logger's notice of
// the deprecated port, then message_debug's PDU print. The print carries no
// reception time, so the KISS file's timestamp frames leave no trace in it.
namespace vornal::test_support {

inline std::string grSatellitesHexdump(std::span<const std::uint8_t> kiss) {
  std::string text;
  for (const auto piece : input::cutAtFend(kiss)) {
    if (piece.empty()) continue;
    std::vector<std::uint8_t> room(piece.size());
    const input::UnescapedFrame frame = input::unescape(piece, room);
    if (frame.bytes.empty() || frame.bytes[0] == input::kTimestampCommand) continue;
    const auto data = frame.bytes.subspan(1);  // the PDU is the frame without its command byte
    text += "message_debug :info: The `print_pdu` port is deprecated and will be removed; forwarding to `print`.\n";
    char length[64];
    std::snprintf(length, sizeof length, "pdu length = %10zu bytes\n", data.size());
    text += "***** VERBOSE PDU DEBUG PRINT ******\n()\n";
    text += length;
    text += "pdu vector contents = \n";
    for (std::size_t row = 0; row < data.size(); row += 16) {
      char cell[24];
      std::snprintf(cell, sizeof cell, "%04zx: ", row);
      text += cell;
      for (std::size_t i = row; i < std::min(row + 16, data.size()); ++i) {
        std::snprintf(cell, sizeof cell, "%02x ", data[i]);
        text += cell;
      }
      text += '\n';
    }
    text += "************************************\n";
  }
  return text;
}

}  // namespace vornal::test_support

#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "telemetry/beacon_definitions.h"

// Synthetic passes of VORNAL-1: KISS bytes with beacons of all eleven types whose
// values follow smooth functions of time, so that a decoded pass charts like a
// real one. Deterministic: the same options always give the same bytes.
namespace vornal::tools {

// 2026-04-17 13:52:08 UTC, the start of the example pass.
inline constexpr std::uint32_t kDefaultStartTime = 1776433928;

struct PassOptions {
  int countPerType = 20;     // beacons of every type
  int timestampEvery = 10;   // a reception timestamp frame before every K-th beacon; 0: none
  std::uint64_t seed = 1;    // varies the noise on the values
  std::uint32_t startTime = kDefaultStartTime;  // reception time of the first beacon
  std::uint32_t durationSeconds = 600;          // reception time of the whole pass
  // As the common ground-station tools write their files: every beacon preceded by
  // its own timestamp frame holding the reception time as eight bytes, a big-endian
  // count of milliseconds since 1970 (timestampEvery is then not used).
  bool binaryTimestamps = false;
};

// One beacon as planned: what goes into its frame and what decoding it must give.
struct GeneratedBeacon {
  int sequence = 0;  // position among all beacons of the pass, 0-based
  telemetry::BeaconType type;
  std::uint32_t receptionTime = 0;
  std::uint32_t obcTime = 0;      // bytes 11..14
  std::string rxTimestamp;        // text of the last timestamp frame before it ("" if none)
  // Per field of the type's range: the number the reader must return, and the
  // value the record must hold (raw divided by the layout's divisor).
  std::array<double, telemetry::kFieldCount> raw{};
  std::array<double, telemetry::kFieldCount> values{};
};

// Beacons cycle through the types in kBeaconTypes order.
int beaconCount(const PassOptions& options);
GeneratedBeacon planBeacon(const PassOptions& options, int sequence);

// The unescaped frames: command byte 0 and the beacon layout, or command byte 9
// and the text.
std::vector<std::uint8_t> encodeBeaconFrame(const GeneratedBeacon& beacon);
std::vector<std::uint8_t> encodeTimestampFrame(std::string_view text);
// Command byte 9 and the count of milliseconds since 1970, eight bytes big-endian.
std::vector<std::uint8_t> encodeBinaryTimestampFrame(std::uint64_t milliseconds);

// Reception time of a beacon in milliseconds since 1970; receptionTime is its
// whole seconds.
std::uint64_t receptionMilliseconds(const PassOptions& options, int sequence);

// Escapes the frame (C0 -> DB DC, DB -> DB DD) and ends it with FEND.
void appendKissFrame(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> frame);

// The whole pass as the bytes of a KISS file, starting with a FEND.
std::vector<std::uint8_t> generatePass(const PassOptions& options);

}  // namespace vornal::tools

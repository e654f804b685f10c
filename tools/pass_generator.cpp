#include "tools/pass_generator.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "input/kiss_import.h"
#include "telemetry/beacon_definitions.h"
#include "telemetry/frame_buffer.h"

namespace vornal::tools {
namespace {

using telemetry::FieldIndex;
using telemetry::Reader;

enum class Shape {
  Wave,        // base + amplitude * sin(2 pi t / period + phase), with a little noise
  Ramp,        // base + rate * t: counters and uptimes
  UnixTime,    // the beacon's own on-board time
  JulianDate,  // the on-board time as a Julian date
};

struct Profile {
  std::string_view keyword;  // looked for in the field's caption; first match wins
  Shape shape;
  double base = 0;
  double amplitude = 0;  // Wave: amplitude (0: a constant); Ramp: rate per second
  double period = 1;     // seconds
};

constexpr double kOrbit = 5400;  // a low orbit takes about 90 minutes

// Engineering values in the field's own unit, before the layout's divisor.
// The order matters where one keyword is part of another caption.
constexpr Profile kProfiles[] = {
    {"Status", Shape::Wave, 1},
    {"Mode", Shape::Wave, 2},
    {"Valid", Shape::Wave, 1},
    {"mounted", Shape::Wave, 1},
    {"Eclipse", Shape::Wave, 0},
    {"LatchUp", Shape::Wave, 0},
    {"Config", Shape::Wave, 0},
    {"Ouptput Val", Shape::Wave, 1},
    {"GPS Sat", Shape::Wave, 7},
    {"Boot Count", Shape::Wave, 137},
    {"Boot Cause", Shape::Wave, 3},
    {"Temp", Shape::Wave, 18, 9, kOrbit},
    {"Unix Time", Shape::UnixTime},
    {"Clock", Shape::UnixTime},
    {"Last Contact", Shape::UnixTime},
    {"Epoch", Shape::UnixTime},
    {"JDate", Shape::JulianDate},
    {"Uptime", Shape::Ramp, 48213, 1},
    {"Ticks", Shape::Ramp, 48213000, 1000},
    {"Bytes", Shape::Ramp, 250000, 60},
    {"Count", Shape::Ramp, 12000, 0.5},
    {"I Core", Shape::Wave, 320, 40, 300},
    {"I DDR", Shape::Wave, 140, 20, 300},
    {"I VCC", Shape::Wave, 90, 10, 300},
    {"Curr", Shape::Wave, 180, 90, kOrbit},
    {"Voltage", Shape::Wave, 7400, 150, kOrbit},
    {"VDD", Shape::Wave, 1800, 15, 900},
    {"VCC", Shape::Wave, 3300, 15, 900},
    {"Power", Shape::Wave, 1},
    {"RSSI", Shape::Wave, -105, 6, 300},
    {"Noise", Shape::Wave, -118, 2, 300},
    {"RF Err", Shape::Wave, 0, 400, 600},
    {"Duty", Shape::Wave, 20, 15, 600},
    {"Free RAM", Shape::Wave, 21000, 1500, 700},
    {"Procs", Shape::Wave, 62, 2, 400},
    {"Loads", Shape::Wave, 2, 1, 300},
    {"Looptime", Shape::Wave, 120, 15, 200},
    {"Speed", Shape::Wave, 3000, 400, 1200},
    {"Torq", Shape::Wave, 0, 0.004, 600},
    {"Quart", Shape::Wave, 0, 0.7, 2400},
    {"Q #", Shape::Wave, 0, 0.7, 2400},
    {"Gyro", Shape::Wave, 0, 1.5, 900},
    {"V ECI", Shape::Wave, 0, 7.5, kOrbit},
    {"Vel", Shape::Wave, 0, 7.5, kOrbit},
    {"ECI", Shape::Wave, 0, 6900, kOrbit},
    {"Pos", Shape::Wave, 0, 6900, kOrbit},
    {"Sun", Shape::Wave, 500, 450, kOrbit},
    {"FSS", Shape::Wave, 500, 450, kOrbit},
    {"Mag", Shape::Wave, 0, 40, kOrbit},
    {"WDT", Shape::Wave, 3500, 50, 600},
    {"Bdot", Shape::Wave, 0, 0.5, 600},
    {"UKF", Shape::Wave, 0, 0.5, 1200},
};

// A field no keyword describes gets a wave that suits its reader (in raw units).
Profile fallbackProfile(Reader reader) {
  switch (reader) {
    case Reader::U8: return {"", Shape::Wave, 100, 50, 900};
    case Reader::S8: return {"", Shape::Wave, 0, 60, 900};
    case Reader::U16BE:
    case Reader::U16LE: return {"", Shape::Wave, 2000, 1000, 900};
    case Reader::S16BE:
    case Reader::S16LE: return {"", Shape::Wave, 0, 1000, 900};
    case Reader::U32BE: return {"", Shape::Wave, 100000, 50000, 900};
    case Reader::U64BE: return {"", Shape::Wave, 1000000, 100000, 900};
    case Reader::FloatBE:
    case Reader::DoubleBE: return {"", Shape::Wave, 0, 1, 900};
  }
  return {};
}

// splitmix64: a stateless mix, so every value can be planned on its own.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ULL;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

// Uniform in [-1, 1), the same on every platform.
double noise(std::uint64_t seed, int sequence, FieldIndex field) {
  const std::uint64_t bits =
      mix(seed ^ mix(static_cast<std::uint64_t>(sequence) * 1000003ULL + static_cast<std::uint64_t>(field.value)));
  return static_cast<double>(bits >> 11) * 0x1.0p-52 - 1.0;
}

// The number a reader can return that is nearest to x.
double quantize(Reader reader, double x) {
  const auto clampRound = [x](double low, double high) {
    return std::clamp(std::nearbyint(x), low, high);
  };
  switch (reader) {
    case Reader::U8: return clampRound(0, 255);
    case Reader::S8: return clampRound(-128, 127);
    case Reader::U16BE:
    case Reader::U16LE: return clampRound(0, 65535);
    case Reader::S16BE:
    case Reader::S16LE: return clampRound(-32768, 32767);
    case Reader::U32BE: return clampRound(0, 4294967295.0);
    case Reader::U64BE: return clampRound(0, 0x1.0p53);
    case Reader::FloatBE: return static_cast<double>(static_cast<float>(x));
    case Reader::DoubleBE: return x;
  }
  return 0;
}

void putBigEndian(std::vector<std::uint8_t>& frame, int offset, std::uint64_t bits, int width) {
  for (int i = 0; i < width; ++i) {
    frame[static_cast<std::size_t>(offset + i)] =
        static_cast<std::uint8_t>(bits >> (8 * (width - 1 - i)));
  }
}

void putLittleEndian(std::vector<std::uint8_t>& frame, int offset, std::uint64_t bits, int width) {
  for (int i = 0; i < width; ++i) {
    frame[static_cast<std::size_t>(offset + i)] = static_cast<std::uint8_t>(bits >> (8 * i));
  }
}

void putRaw(std::vector<std::uint8_t>& frame, int offset, Reader reader, double raw) {
  const int width = telemetry::readerWidth(reader);
  if (offset < 0 || static_cast<std::size_t>(offset + width) > frame.size()) return;
  // Integers are exact in the double; negative ones go in as two's complement.
  const auto integer = [raw] {
    return raw < 0 ? static_cast<std::uint64_t>(static_cast<std::int64_t>(raw))
                   : static_cast<std::uint64_t>(raw);
  };
  switch (reader) {
    case Reader::U16LE:
    case Reader::S16LE: putLittleEndian(frame, offset, integer(), width); break;
    case Reader::FloatBE:
      putBigEndian(frame, offset, std::bit_cast<std::uint32_t>(static_cast<float>(raw)), width);
      break;
    case Reader::DoubleBE: putBigEndian(frame, offset, std::bit_cast<std::uint64_t>(raw), width); break;
    default: putBigEndian(frame, offset, integer(), width); break;
  }
}

std::uint32_t receptionTimeOf(const PassOptions& options, int sequence) {
  const int total = std::max(beaconCount(options), 1);
  return options.startTime + static_cast<std::uint32_t>(static_cast<std::uint64_t>(sequence) *
                                                         options.durationSeconds /
                                                         static_cast<std::uint64_t>(total));
}

}  // namespace

int beaconCount(const PassOptions& options) {
  return std::max(options.countPerType, 0) * telemetry::kBeaconTypeCount;
}

GeneratedBeacon planBeacon(const PassOptions& options, int sequence) {
  GeneratedBeacon beacon;
  beacon.sequence = sequence;
  beacon.type = telemetry::kBeaconTypes[static_cast<std::size_t>(sequence % telemetry::kBeaconTypeCount)];
  beacon.receptionTime = receptionTimeOf(options, sequence);
  // The beacon left the satellite a moment before it was received.
  beacon.obcTime = beacon.receptionTime - 1;
  if (options.binaryTimestamps) {
    beacon.rxTimestamp = telemetry::unixTimeToText(beacon.receptionTime);
  } else if (options.timestampEvery > 0) {
    const int stamped = sequence - sequence % options.timestampEvery;
    beacon.rxTimestamp = telemetry::unixTimeToText(receptionTimeOf(options, stamped));
  }

  const double t = static_cast<double>(beacon.receptionTime - options.startTime);
  for (const auto& row : telemetry::fieldLayouts(beacon.type)) {
    const std::string_view caption = telemetry::fieldCaption(row.field);
    const auto* found = std::find_if(std::begin(kProfiles), std::end(kProfiles),
                                     [caption](const Profile& p) { return caption.find(p.keyword) != caption.npos; });
    const bool known = found != std::end(kProfiles);
    const Profile profile = known ? *found : fallbackProfile(row.reader);
    // Fallback profiles are in raw units already.
    const double scale = known ? row.divisor : 1.0;

    double value = profile.base;
    switch (profile.shape) {
      case Shape::Wave: {
        const double phase = 0.37 * row.field.value;
        value += profile.amplitude *
                 (std::sin(2 * std::numbers::pi * t / profile.period + phase) +
                  0.03 * noise(options.seed, sequence, row.field));
        break;
      }
      case Shape::Ramp: value += profile.amplitude * t; break;
      case Shape::UnixTime: value = beacon.obcTime; break;
      case Shape::JulianDate: value = 2440587.5 + beacon.obcTime / 86400.0; break;
    }
    const std::size_t slot = row.field.slot();
    beacon.raw[slot] = quantize(row.reader, value * scale);
    beacon.values[slot] = beacon.raw[slot] / row.divisor;
  }
  return beacon;
}

std::vector<std::uint8_t> encodeBeaconFrame(const GeneratedBeacon& beacon) {
  const int lastByte = std::max(telemetry::endByte(beacon.type), 16);
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(lastByte) + 1, 0);

  // A header in the manner of a CSP packet; byte 10 counts frames, so over a
  // pass it takes every value, FEND and FESC included.
  constexpr std::uint8_t kHeadA[] = {0x00, 0x82, 0x0A, 0x51, 0x00};
  std::copy(std::begin(kHeadA), std::end(kHeadA), frame.begin());
  frame[5] = static_cast<std::uint8_t>(beacon.type.number);
  constexpr std::uint8_t kHeadB[] = {0x00, 0x01, 0x0C, 0x40};
  std::copy(std::begin(kHeadB), std::end(kHeadB), frame.begin() + 6);
  frame[10] = static_cast<std::uint8_t>(beacon.sequence);
  putBigEndian(frame, 11, beacon.obcTime, 4);
  frame[15] = 0x5A;
  frame[16] = static_cast<std::uint8_t>(beacon.sequence >> 8);

  for (const auto& row : telemetry::fieldLayouts(beacon.type)) {
    putRaw(frame, row.firstByte, row.reader, beacon.raw[row.field.slot()]);
  }
  return frame;
}

std::vector<std::uint8_t> encodeTimestampFrame(std::string_view text) {
  std::vector<std::uint8_t> frame;
  frame.reserve(text.size() + 1);
  frame.push_back(input::kTimestampCommand);
  for (char c : text) frame.push_back(static_cast<std::uint8_t>(c));
  return frame;
}

std::vector<std::uint8_t> encodeBinaryTimestampFrame(std::uint64_t milliseconds) {
  std::vector<std::uint8_t> frame(9, input::kTimestampCommand);
  putBigEndian(frame, 1, milliseconds, 8);
  return frame;
}

std::uint64_t receptionMilliseconds(const PassOptions& options, int sequence) {
  // The same spacing as receptionTimeOf, to the millisecond, so that dropping the
  // milliseconds gives exactly the beacon's receptionTime.
  const auto total = static_cast<std::uint64_t>(std::max(beaconCount(options), 1));
  return std::uint64_t{options.startTime} * 1000 +
         static_cast<std::uint64_t>(sequence) * options.durationSeconds * 1000 / total;
}

void appendKissFrame(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> frame) {
  input::appendEscaped(out, frame);
  out.push_back(input::kFend);
}

std::vector<std::uint8_t> generatePass(const PassOptions& options) {
  std::vector<std::uint8_t> out;
  const int total = beaconCount(options);
  out.reserve(static_cast<std::size_t>(total) * 180 + 1);
  out.push_back(input::kFend);
  // The ground-station tools open every frame with a FEND of its own, so their
  // frames stand between FEND pairs (C0 C0 between two frames).
  const auto append = [&out, &options](std::span<const std::uint8_t> frame) {
    if (options.binaryTimestamps && out.size() > 1) out.push_back(input::kFend);
    appendKissFrame(out, frame);
  };
  for (int sequence = 0; sequence < total; ++sequence) {
    if (options.binaryTimestamps) {
      append(encodeBinaryTimestampFrame(receptionMilliseconds(options, sequence)));
    } else if (options.timestampEvery > 0 && sequence % options.timestampEvery == 0) {
      const auto text = telemetry::unixTimeToText(receptionTimeOf(options, sequence));
      append(encodeTimestampFrame(text));
    }
    append(encodeBeaconFrame(planBeacon(options, sequence)));
  }
  return out;
}

}  // namespace vornal::tools

#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "telemetry/frame_buffer.h"

namespace vornal::reception {

// Seconds since 1970, UTC. Injectable so that a day boundary or an hour's
// summary can be reached in a test without waiting for it.
using Clock = std::function<std::int64_t()>;

inline std::int64_t systemSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// "YYYY-MM-DD HH:MM:SS", the form of the reception times a receiver writes.
inline std::string clockText(std::int64_t seconds) {
  return telemetry::unixTimeToText(static_cast<double>(seconds));
}

// Monotonic milliseconds, for waits and intervals that a changed wall clock
// must not stretch or cut.
inline std::int64_t steadyMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace vornal::reception

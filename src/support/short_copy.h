#pragma once

#include <cstddef>
#include <cstring>

namespace vornal::support {

// Copies `size` bytes (distinct ranges) as two fixed-size copies that may
// overlap each other, which the compiler makes a few loads and stores: the
// texts of a record and the start of a log line are 1 to 32 characters, and a
// library call for each costs more than the copy. Longer ranges go to memcpy.
inline void copyShort(char* to, const char* from, std::size_t size) {
  if (size >= 16) {
    if (size > 32) {
      std::memcpy(to, from, size);
      return;
    }
    std::memcpy(to, from, 16);
    std::memcpy(to + size - 16, from + size - 16, 16);
  } else if (size >= 8) {
    std::memcpy(to, from, 8);
    std::memcpy(to + size - 8, from + size - 8, 8);
  } else if (size >= 4) {
    std::memcpy(to, from, 4);
    std::memcpy(to + size - 4, from + size - 4, 4);
  } else if (size > 0) {
    to[0] = from[0];
    to[size / 2] = from[size / 2];
    to[size - 1] = from[size - 1];
  }
}

}  // namespace vornal::support

#include "telemetry/page_population.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace vornal::telemetry {

void populateForWrite(const void* first, std::size_t size) {
#ifdef MADV_POPULATE_WRITE
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  // Pointer arithmetic from the range itself, only the offsets from the address.
  char* const start = static_cast<char*>(const_cast<void*>(first));
  const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(start);
  const std::uintptr_t headGap = (page - address % page) % page;
  const std::uintptr_t tailGap = (address + size) % page;
  if (size <= headGap + tailGap) return;
  char* const begin = start + headGap;
  const std::size_t length = size - headGap - tailGap;
  static_cast<void>(::madvise(begin, length, MADV_POPULATE_WRITE));
#else
  static_cast<void>(first);
  static_cast<void>(size);
#endif
}

void preferHugePages(const void* first, std::size_t size) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kHugePage = std::uintptr_t{1} << 21;
  // Below this the store of an import (a few MiB) stays on small pages, which
  // it touches only as far as its records reach.
  constexpr std::size_t kWorthIt = std::size_t{32} << 20;
  if (size < kWorthIt) return;
  char* const start = static_cast<char*>(const_cast<void*>(first));
  const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(start);
  const std::uintptr_t headGap = (kHugePage - address % kHugePage) % kHugePage;
  const std::uintptr_t tailGap = (address + size) % kHugePage;
  if (size <= headGap + tailGap) return;
  static_cast<void>(::madvise(start + headGap, size - headGap - tailGap, MADV_HUGEPAGE));
#else
  static_cast<void>(first);
  static_cast<void>(size);
#endif
}

}  // namespace vornal::telemetry

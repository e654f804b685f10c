#include "telemetry/page_population.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace vornal::telemetry {

void populateForWrite(const void* first, std::size_t size) {
#ifdef MADV_POPULATE_WRITE
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = (reinterpret_cast<std::uintptr_t>(first) + page - 1) / page * page;
  const auto end = (reinterpret_cast<std::uintptr_t>(first) + size) / page * page;
  if (end > begin) static_cast<void>(::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE));
#else
  static_cast<void>(first);
  static_cast<void>(size);
#endif
}

}  // namespace vornal::telemetry

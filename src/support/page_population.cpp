#include "support/page_population.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <new>

#include "support/address_sanitizer.h"

namespace vornal::support {

namespace {

constexpr std::size_t kHugePage = std::size_t{1} << 21;

// Under AddressSanitizer every block comes from the allocator, whose blocks
// it watches; mapped pages it does not.
bool fromAllocator(std::size_t bytes) { return kAddressSanitizer || bytes < kWholeHugePagesFrom; }

std::size_t mappedSize(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

}  // namespace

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

void* allocatePages(std::size_t bytes) {
  if (fromAllocator(bytes)) {
    void* memory = std::calloc(bytes == 0 ? 1 : bytes, 1);
    if (memory == nullptr) throw std::bad_alloc();
    return memory;
  }
  // Mapped with a huge page's room to spare, then trimmed to whole huge
  // pages on a huge page's boundary, as only those can be huge pages.
  const std::size_t size = mappedSize(bytes);
  void* mapped = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw std::bad_alloc();
  char* const raw = static_cast<char*>(mapped);
  const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(raw);
  const std::size_t head = (kHugePage - address % kHugePage) % kHugePage;
  if (head > 0) ::munmap(raw, head);
  ::munmap(raw + head + size, kHugePage - head);
#ifdef MADV_HUGEPAGE
  // Where the kernel gives none, the block is small pages as before.
  static_cast<void>(::madvise(raw + head, size, MADV_HUGEPAGE));
#endif
  return raw + head;
}

void releasePages(void* memory, std::size_t bytes) noexcept {
  if (memory == nullptr) return;
  if (fromAllocator(bytes)) {
    std::free(memory);
    return;
  }
  ::munmap(memory, mappedSize(bytes));
}

}  // namespace vornal::support

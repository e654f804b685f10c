#pragma once

#include <cstddef>
#include <memory>

namespace vornal::support {

// Has the kernel provide the whole pages of [first, first + size) in one call
// instead of one page fault each as they are first written, which costs far
// more on a virtual machine. A kernel without the call leaves them to the faults.
void populateForWrite(const void* first, std::size_t size);

// Zeroed memory for a large buffer or list. From kWholeHugePagesFrom bytes on
// it is whole huge pages where the kernel gives them on request: each 4 KiB
// page first touched costs a fault and, on a virtual machine with shadow page
// tables, an exit to the host (many times what a huge page costs per 4 KiB),
// which made page faults the largest cost of a fresh process.
// Smaller blocks come from the allocator. Throws std::bad_alloc.
inline constexpr std::size_t kWholeHugePagesFrom = std::size_t{256} << 10;
void* allocatePages(std::size_t bytes);
// Gives back what allocatePages gave for the same number of bytes.
void releasePages(void* memory, std::size_t bytes) noexcept;

// A block of allocatePages that knows its size.
struct PagesDeleter {
  std::size_t bytes = 0;
  void operator()(void* memory) const noexcept { releasePages(memory, bytes); }
};
template <typename T>
using PagesPtr = std::unique_ptr<T[], PagesDeleter>;

// `count` zeroed objects of a trivial type in a block of allocatePages.
template <typename T>
PagesPtr<T> allocateZeroedPages(std::size_t count) {
  const std::size_t bytes = (count == 0 ? 1 : count) * sizeof(T);
  return PagesPtr<T>(static_cast<T*>(allocatePages(bytes)), PagesDeleter{bytes});
}

}  // namespace vornal::support

#include "sqlite_memory.h"

#include <sanitizer/asan_interface.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vornal::fuzz {

namespace {

// Before every block: its size class and the size SQLite may use. Never
// addressable, so it is also the block's left redzone.
struct Header {
  std::uint64_t sizeClass;
  std::uint64_t size;
};
constexpr std::size_t kHeader = sizeof(Header);
static_assert(kHeader % 16 == 0);

// Classes: 16-byte steps up to 1 KB, then powers of two up to 64 KB (a 16 KB
// page with its cache entry is one 32 KB block). Larger blocks are malloc's.
constexpr std::size_t kSmallStep = 16;
constexpr std::size_t kSmallLimit = 1024;
constexpr std::size_t kSmallClasses = kSmallLimit / kSmallStep;
constexpr int kFirstLargeShift = 11;  // 2 KB
constexpr int kLastLargeShift = 16;   // 64 KB
constexpr std::size_t kClasses = kSmallClasses + (kLastLargeShift - kFirstLargeShift + 1);
constexpr std::size_t kUnpooled = kClasses;
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;

std::size_t classOf(std::size_t size) {
  if (size <= kSmallLimit) return (size + kSmallStep - 1) / kSmallStep - 1;
  for (int shift = kFirstLargeShift; shift <= kLastLargeShift; ++shift) {
    if (size <= (std::size_t{1} << shift)) return kSmallClasses + static_cast<std::size_t>(shift - kFirstLargeShift);
  }
  return kUnpooled;
}

std::size_t classBytes(std::size_t sizeClass) {
  if (sizeClass < kSmallClasses) return (sizeClass + 1) * kSmallStep;
  return std::size_t{1} << (kFirstLargeShift + static_cast<int>(sizeClass - kSmallClasses));
}

std::size_t roundUp8(std::size_t size) { return (std::max<std::size_t>(size, 1) + 7) & ~std::size_t{7}; }

struct FreeBlock {
  FreeBlock* next;
};

// One queue per class, oldest first. SQLite is used by the fuzz target's one
// thread only.
struct Pool {
  std::array<FreeBlock*, kClasses> head{};
  std::array<FreeBlock*, kClasses> tail{};
  char* chunk = nullptr;
  std::size_t chunkLeft = 0;
};
Pool pool;

// The pool's own reads and writes of headers and free blocks are of memory it
// keeps poisoned.
__attribute__((no_sanitize("address"))) Header* headerOf(void* block) {
  return reinterpret_cast<Header*>(static_cast<char*>(block) - kHeader);
}

__attribute__((no_sanitize("address"))) void* poolMalloc(int requested) {
  const std::size_t size = roundUp8(static_cast<std::size_t>(std::max(requested, 0)));
  const std::size_t sizeClass = classOf(size);
  char* start = nullptr;
  if (sizeClass == kUnpooled) {
    start = static_cast<char*>(std::malloc(kHeader + size));
    if (start == nullptr) return nullptr;
  } else if (FreeBlock* reused = pool.head[sizeClass]) {
    pool.head[sizeClass] = reused->next;
    if (reused->next == nullptr) pool.tail[sizeClass] = nullptr;
    start = reinterpret_cast<char*>(reused) - kHeader;
  } else {
    const std::size_t stride = kHeader + classBytes(sizeClass);
    if (pool.chunkLeft < stride) {
      // What is left of the old chunk stays unused and poisoned; the chunks
      // live as long as the process.
      pool.chunk = static_cast<char*>(std::malloc(kChunkBytes));
      if (pool.chunk == nullptr) return nullptr;
      ASAN_POISON_MEMORY_REGION(pool.chunk, kChunkBytes);
      pool.chunkLeft = kChunkBytes;
    }
    start = pool.chunk;
    pool.chunk += stride;
    pool.chunkLeft -= stride;
  }
  auto* header = reinterpret_cast<Header*>(start);
  header->sizeClass = sizeClass;
  header->size = size;
  ASAN_UNPOISON_MEMORY_REGION(start + kHeader, size);
  return start + kHeader;
}

__attribute__((no_sanitize("address"))) void poolFree(void* block) {
  if (block == nullptr) return;
  Header* header = headerOf(block);
  if (header->sizeClass == kUnpooled) {
    std::free(header);
    return;
  }
  const std::size_t sizeClass = header->sizeClass;
  ASAN_POISON_MEMORY_REGION(block, classBytes(sizeClass));
  auto* freed = static_cast<FreeBlock*>(block);
  freed->next = nullptr;
  if (pool.tail[sizeClass] != nullptr) {
    pool.tail[sizeClass]->next = freed;
  } else {
    pool.head[sizeClass] = freed;
  }
  pool.tail[sizeClass] = freed;
}

__attribute__((no_sanitize("address"))) int poolSize(void* block) {
  return block == nullptr ? 0 : static_cast<int>(headerOf(block)->size);
}

void* poolRealloc(void* block, int requested) {
  void* moved = poolMalloc(requested);
  if (moved == nullptr || block == nullptr) return moved;
  std::memcpy(moved, block, static_cast<std::size_t>(std::min(poolSize(block), poolSize(moved))));
  poolFree(block);
  return moved;
}

int poolRoundup(int size) { return static_cast<int>(roundUp8(static_cast<std::size_t>(std::max(size, 0)))); }
int poolInit(void*) { return SQLITE_OK; }
void poolShutdown(void*) {}

}  // namespace

void useSqlitePool() {
  static const sqlite3_mem_methods methods = {poolMalloc, poolFree,     poolRealloc, poolSize,
                                              poolRoundup, poolInit, poolShutdown, nullptr};
  if (sqlite3_config(SQLITE_CONFIG_MALLOC, &methods) != SQLITE_OK) std::abort();
}

}  // namespace vornal::fuzz

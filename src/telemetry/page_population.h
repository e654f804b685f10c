#pragma once

#include <cstddef>

namespace vornal::telemetry {

// Has the kernel provide the whole pages of [first, first + size) in one call
// instead of one page fault each as they are first written, which costs far
// more on a virtual machine. A kernel without the call leaves them to the faults.
void populateForWrite(const void* first, std::size_t size);

// Asks for huge pages behind [first, first + size) where the kernel gives them
// on request: a store of hundreds of megabytes then takes a fault and a TLB
// entry per 2 MiB instead of per 4 KiB. A no-op for small ranges.
void preferHugePages(const void* first, std::size_t size);

}  // namespace vornal::telemetry

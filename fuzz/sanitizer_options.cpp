// AddressSanitizer settings of the fuzz targets (ASAN_OPTIONS still overrides
// them).
//
// Quarantine: a freed block stays poisoned, and out of reuse, until 4 MB of
// later frees push it out, which is what finds a use after free. One execution
// frees at most about 100 KB (the CSV target; the archive target's SQLite
// allocates from a pool of its own, fuzz/sqlite_memory.h), so a block freed
// during an input is still poisoned when the input ends, and for dozens of
// inputs after it. A larger quarantine finds nothing
// more that reproduces from one input, while cycling every allocation through
// that much memory costs cache misses and fresh pages: 16 MB made the KISS
// targets a third slower than 4 MB, the default 256 MB several times slower.
//
// Eight frames of allocation stack locate a leak or a freed block well enough,
// and unwinding thirty on every allocation took more time than the code under
// test. Heap fill (the first 4 KB of every block set to 0xBE) stays: it makes a
// read of memory the code never wrote give the same wrong value on every run.
// The name is AddressSanitizer's, which calls the function at start-up.
extern "C" const char* __asan_default_options();  // NOLINT(bugprone-reserved-identifier)
extern "C" const char* __asan_default_options() {  // NOLINT(bugprone-reserved-identifier)
  return "quarantine_size_mb=4:malloc_context_size=8";
}

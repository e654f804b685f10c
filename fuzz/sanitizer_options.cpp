// AddressSanitizer settings of the fuzz targets (ASAN_OPTIONS still overrides
// them). An input allocates a few kilobytes, so a 16 MB quarantine still holds
// the memory of thousands of inputs back from reuse, which is what finds a use
// after free; the default 256 MB only makes every allocation touch fresh pages.
// Eight frames of allocation stack locate a leak or a freed block well enough,
// and unwinding thirty on every allocation took more time than the code under
// test.
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16:malloc_context_size=8"; }

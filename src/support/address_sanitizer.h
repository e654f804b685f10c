#pragma once

namespace vornal::support {

// Built with AddressSanitizer, which watches only its allocator's blocks for
// reads and writes past their end, and makes everything slower and larger.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

}  // namespace vornal::support

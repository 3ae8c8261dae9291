// QUORVEL_LEAK_CHECKER is defined in the builds that carry AddressSanitizer's leak checker (GCC says so
// with __SANITIZE_ADDRESS__, clang through __has_feature), so code can speak to the checker there only.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define QUORVEL_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVEL_LEAK_CHECKER 1
#endif
#endif

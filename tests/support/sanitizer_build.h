// TARNIX_ASAN is defined when the tests are built with AddressSanitizer
// (GCC's and clang's ways of saying so), for tests whose limits its shadow
// memory or its allocator would change.
#ifndef TARNIX_TEST_SANITIZER_BUILD_H
#define TARNIX_TEST_SANITIZER_BUILD_H

#if defined(__SANITIZE_ADDRESS__)
#define TARNIX_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARNIX_ASAN 1
#endif
#endif

#endif

#pragma once
// KOR_TEST_ASAN is defined where the address sanitizer is on (gcc or clang), with its interface
// included: tests that check poisoning ask it.
#if defined(__SANITIZE_ADDRESS__)
#define KOR_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KOR_TEST_ASAN 1
#endif
#endif
#ifdef KOR_TEST_ASAN
#include <sanitizer/asan_interface.h>
#endif

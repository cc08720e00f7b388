#pragma once
// KOR_UNTRACED keeps a function out of the fuzz builds' coverage tracing: for work whose edges
// and compares depend on no input (passes over the program's own tables and texts, state kept
// from earlier inputs), which would only slow a fuzzer or steer it wrongly. On a function kept
// out of line: inlined into a traced caller, its body is traced after all.
#if defined(__clang__)
#define KOR_UNTRACED __attribute__((no_sanitize("coverage")))
#else
#define KOR_UNTRACED
#endif

#pragma once

// Code built for a wider instruction set than the build's baseline (SSE2 on x86-64), chosen at run time.
// MOX_TARGET_AVX2 marks a function compiled for AVX2; it may inline baseline functions, and only code that checked
// host_has_avx2() may call it. Where the compiler cannot build such functions, MOX_AVX2_FLAVOUR stays undefined.
#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#define MOX_AVX2_FLAVOUR 1
#define MOX_TARGET_AVX2 __attribute__((target("avx2")))
#endif

namespace orvix {

// True when the processor and the operating system run AVX2 code (read once).
bool host_has_avx2();

} // namespace orvix

#pragma once

// MOX_FORCE_INLINE: an inline function the compiler must inline, for the innermost steps of pixel loops and of
// translated code. MOX_NOINLINE: a function kept out of its callers, so that a hot loop keeps its values in registers.
#if defined(_MSC_VER)
#define MOX_FORCE_INLINE __forceinline
#define MOX_NOINLINE __declspec(noinline)
#else
#define MOX_FORCE_INLINE inline __attribute__((always_inline))
#define MOX_NOINLINE __attribute__((noinline))
#endif

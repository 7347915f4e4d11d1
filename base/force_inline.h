#pragma once

// MOX_FORCE_INLINE: an inline function the compiler must inline, for the innermost steps of pixel loops.
#if defined(_MSC_VER)
#define MOX_FORCE_INLINE __forceinline
#else
#define MOX_FORCE_INLINE inline __attribute__((always_inline))
#endif

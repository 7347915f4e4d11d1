#include "base/cpu_features.h"

namespace orvix {

bool host_has_avx2() {
#ifdef MOX_AVX2_FLAVOUR
    // The compiler's run-time library reads cpuid and whether the system saves the AVX registers.
    static const bool avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return avx2;
#else
    return false;
#endif
}

} // namespace orvix

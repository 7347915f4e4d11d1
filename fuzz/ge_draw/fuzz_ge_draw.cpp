// Display lists with draws over guest-chosen vertices, indices and textures: the primitive path on the software
// rasteriser behind the executor (the input and the checks: ge_list_input.h). Nothing may throw, every failing
// primitive says one of the path's texts and ends the list, and nothing is left in the deferred store.
#include "fuzz/ge_draw/ge_list_input.h"
#include "runtime/runtime.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    static orvix::Runtime rt{0x2000000};
    static mox::fuzz::CheckedPrimitivePath path(false);
    mox::fuzz::run_input_list(rt, path, data, size);
    return 0;
}

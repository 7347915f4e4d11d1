// The primitive path is not built yet: every PRIM fails, which ends its display list. The first one of the run says
// so on standard error.
#include "ge/ge_primitive.h"

#include <atomic>
#include <cstdio>

namespace mox {

namespace {
constexpr const char* not_drawn = "GE primitives are not drawn yet";
std::atomic<bool> reported{false};
} // namespace

bool ge_draw_primitive(orvix::Runtime&, const GeRegisterFile&, const GeMatrixState&, std::uint32_t, std::uint32_t,
                       std::uint32_t, GePrimResult&, std::string& error, bool) {
    if (!reported.exchange(true)) {
        std::fprintf(stderr, "%s\n", not_drawn);
    }
    error = not_drawn;
    return false;
}

} // namespace mox

/*
 * Keeps one function pointer in an atomic and loads it once per size query, so the null test and
 * the call use the same source even while another thread replaces it.
 */
#include "shell/config_screen.h"

#include <atomic>

namespace mox {
namespace {

std::atomic<ScreenSizeSource>& screen_size_source() {
    static std::atomic<ScreenSizeSource> source{nullptr};
    return source;
}

} // namespace

void set_screen_size_source(ScreenSizeSource source) { screen_size_source().store(source); }

PixelSize primary_screen_size() {
    const ScreenSizeSource source = screen_size_source().load();
    return source != nullptr ? source() : PixelSize{};
}

} // namespace mox

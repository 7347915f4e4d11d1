// Two 480 x 272 8888 frames as display lists through the executor and the primitive path. The first: a clear
// rectangle of colour and depth, a grid of 1,000 textured, source-alpha-blended, depth-tested triangles in 20 draws and
// a blended layer over half the frame, with the end-of-list flush. The second: a frame of the bundled demo (a clear,
// a lit and textured cube, CLUT4 text sprites), built by the demo's own list code. Prints the median and spread of 200
// lists each after 20 of warm-up; with ORVIX_GE_PHASE_DIAG set also the mean per list of the phase counters. The raster
// pool's size comes from ORVIX_RASTER_THREADS (run once with 1 and once with 8).
#include "base/steady_clock.h"
#include "bench/demo_frame.h"
#include "ge/ge_executor.h"
#include "ge/ge_phase_counters.h"
#include "ge/raster_pool.h"
#include "guest/sdk/include/ge_commands.h"
#include "runtime/runtime.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr std::uint32_t width = 480;
constexpr std::uint32_t height = 272;
constexpr std::uint32_t stride = 512;
constexpr std::uint32_t list_address = 0x08700000;
constexpr std::uint32_t vertex_address = 0x08780000;
constexpr std::uint32_t texture_address = 0x08800000;
using mox::bench::demo_list_address;
constexpr int lists = 200;
constexpr int warm_up = 20;

// Through mode, float texture coordinates, 8888 colour, float position: u, v, colour, x, y, z (24 bytes).
constexpr std::uint32_t vertex_type = 0x800000 | 3 | (7 << 2) | (3 << 7);
constexpr std::uint32_t vertex_size = 24;

class Writer {
public:
    Writer(orvix::GuestMemory& memory, std::uint32_t at) : memory_(memory), at_(at) {}
    std::uint32_t here() const { return at_; }
    void word(std::uint32_t w) {
        memory_.write32(at_, w);
        at_ += 4;
    }
    void vertex(float u, float v, std::uint32_t color, float x, float y, float z) {
        for (const std::uint32_t w :
             {std::bit_cast<std::uint32_t>(u), std::bit_cast<std::uint32_t>(v), color, std::bit_cast<std::uint32_t>(x),
              std::bit_cast<std::uint32_t>(y), std::bit_cast<std::uint32_t>(z)}) {
            word(w);
        }
    }

private:
    orvix::GuestMemory& memory_;
    std::uint32_t at_;
};

void write_frame(orvix::GuestMemory& memory) {
    for (std::uint32_t i = 0; i < 64 * 64; ++i) {
        memory.write32(texture_address + i * 4, (i * 0x9E3779B9u) | 0x40000000u);
    }
    Writer vertices(memory, vertex_address);
    Writer list(memory, list_address);
    const auto draw = [&](std::uint32_t type, std::uint32_t first, std::uint32_t count) {
        list.word(GE_VADDR(first & 0xFFFFFF));
        list.word(GE_PRIM(type, count));
    };
    for (const std::uint32_t w :
         {GE_BASE(0x080000), GE_VERTEXTYPE(vertex_type), GE_WORD(GE_CMD_FRAMEBUFPTR, 0), GE_WORD(0x9D, stride),
          GE_WORD(0xD2, 3), GE_WORD(0x9E, 0x088000), GE_WORD(0x9F, stride), GE_WORD(0xD4, 0),
          GE_WORD(0xD5, ((height - 1) << 10) | (width - 1)), GE_WORD(0x50, 1),
          GE_WORD(0xD3, 1 | 0x100 | 0x200 | 0x400)}) {
        list.word(w);
    }
    const std::uint32_t clear = vertices.here();
    vertices.vertex(0, 0, 0, 0, 0, 0);
    vertices.vertex(0, 0, 0xFF202020, width, height, 0);
    draw(GE_PRIM_RECTANGLES, clear, 2);
    for (const std::uint32_t w :
         {GE_WORD(0xD3, 0), GE_WORD(0x23, 1), GE_WORD(0xDE, 7), GE_WORD(0xE7, 0), GE_WORD(0x1E, 1), GE_WORD(0x21, 1),
          GE_WORD(0xDF, 2 | (3 << 4)), GE_WORD(0xA0, texture_address & 0xFFFFFF),
          GE_WORD(0xA8, ((texture_address >> 8) & 0x0F0000) | 64), GE_WORD(0xB8, 6 | (6 << 8)), GE_WORD(0xC3, 3)}) {
        list.word(w);
    }
    // 25 x 20 cells of two triangles, 50 triangles a draw.
    const float cw = static_cast<float>(width) / 25;
    const float ch = static_cast<float>(height) / 20;
    for (int j = 0; j < 20; ++j) {
        const std::uint32_t first = vertices.here();
        for (int i = 0; i < 25; ++i) {
            const float x = static_cast<float>(i) * cw;
            const float y = static_cast<float>(j) * ch;
            const float z = static_cast<float>(1000 + 10 * (i + j));
            const auto a = [&] { vertices.vertex(0, 0, 0xC0FFFFFF, x, y, z); };
            const auto b = [&] { vertices.vertex(32, 0, 0xE0FFC0FF, x + cw, y, z); };
            const auto d = [&] { vertices.vertex(0, 32, 0xA0C0FFFF, x, y + ch, z); };
            const auto e = [&] { vertices.vertex(32, 32, 0xFFFFFFC0, x + cw, y + ch, z); };
            a(), b(), d(), b(), e(), d();
        }
        draw(GE_PRIM_TRIANGLES, first, 150);
    }
    const std::uint32_t layer = vertices.here();
    vertices.vertex(0, 0, 0x80FF8080, 0, 0, 5000);
    vertices.vertex(64, 0, 0x80FF8080, 240, 0, 5000);
    vertices.vertex(0, 64, 0x80FF8080, 0, 272, 5000);
    vertices.vertex(64, 0, 0x80FF8080, 240, 0, 5000);
    vertices.vertex(64, 64, 0x80FF8080, 240, 272, 5000);
    vertices.vertex(0, 64, 0x80FF8080, 0, 272, 5000);
    draw(GE_PRIM_TRIANGLES, layer, 6);
    list.word(GE_END());
}

void report(const char* what, std::vector<double>& ms) {
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double f) { return ms[static_cast<std::size_t>(f * static_cast<double>(ms.size() - 1))]; };
    std::printf("%-30s median %7.3f ms   p10 %7.3f   p90 %7.3f   min %7.3f   max %7.3f\n", what, at(0.5), at(0.1),
                at(0.9), ms.front(), ms.back());
}

// The demo's list of frame 100 into the first colour buffer, with its data blocks at their guest addresses.
void write_demo_frame(orvix::GuestMemory& memory) {
    mox::bench::write_demo_scene_data(memory);
    mox::bench::write_demo_frame_list(memory, DemoFrame{100, 100, 400, 200, DEMO_FRAME_BUFFER_0});
}

void measure(orvix::Runtime& rt, const char* what, std::uint32_t list) {
    std::vector<double> ms;
    mox::GePhaseCounters before{};
    for (int n = 0; n < warm_up + lists; ++n) {
        if (n == warm_up) {
            before = mox::ge_phase_counters_snapshot();
        }
        const std::int64_t t0 = orvix::steady_clock_now_ns();
        mox::ge_run_list(rt, list);
        const std::int64_t t1 = orvix::steady_clock_now_ns();
        if (n >= warm_up) {
            ms.push_back(static_cast<double>(t1 - t0) / 1e6);
        }
    }
    report(what, ms);
    if (mox::ge_phase_diag_enabled()) {
        const mox::GePhaseCounters after = mox::ge_phase_counters_snapshot();
        const auto per_list = [&](std::uint64_t a, std::uint64_t b) { return static_cast<double>(a - b) / lists; };
        std::printf("  per list: pixel loop %.3f ms, triangle preparation %.3f ms, %.0f primitives, %.0f vertices, "
                    "%.0f triangles\n",
                    per_list(after.pixel_loop_ns, before.pixel_loop_ns) / 1e6,
                    per_list(after.triangle_prep_ns, before.triangle_prep_ns) / 1e6,
                    per_list(after.primitives, before.primitives), per_list(after.vertices, before.vertices),
                    per_list(after.triangles, before.triangles));
    }
}

} // namespace

int main() {
    orvix::Runtime rt(0x2000000);
    mox::start_raster_pool();
    write_frame(rt.memory);
    write_demo_frame(rt.memory);
    std::printf("raster threads %d, %d lists of each %u x %u frame\n", mox::raster_thread_count(), lists, width,
                height);
    measure(rt, "list (clear, 1,002 triangles)", list_address);
    measure(rt, "demo frame list", demo_list_address);
    return 0;
}

// The native draw path's texture preparation: the content hash of a small level (hashed whole) and of a large one
// (16 windows), and the decode for upload of large levels, with the buffer the renderer would take over; run it with
// ORVIX_GE_PARALLEL_TEXTURE_DECODE=0 to see the decode on one thread.
#include "ge/gpu_texture_prep.h"
#include "ge/texture_level.h"
#include "runtime/guest_memory.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace mox;

constexpr std::uint32_t texture_address = 0x08900000;
constexpr std::uint32_t clut_address = 0x09800000;

struct Scene {
    orvix::GuestMemory memory{0x2000000};
    GeRegisterFile registers;

    // A level-0 texture of 2^log2 x 2^log2 texels, with mipmaps down to max_level.
    Scene(std::uint32_t format, std::uint32_t log2, std::uint32_t max_level) {
        // 4 MiB is more than the scenes here need: the largest level, 512 x 512 at 4 bytes a
        // texel, takes 1 MiB. The multiplier is odd, so each run of 256 bytes holds every byte
        // value once.
        for (std::uint32_t i = 0; i < 0x400000; ++i) {
            memory.write8(texture_address + i, (i * 73 + 5) & 0xFF);
        }
        for (std::uint32_t i = 0; i < 1024; ++i) {
            memory.write8(clut_address + i, (i * 37 + 11) & 0xFF);
        }
        auto& r = registers.words;
        r[0x1E] = 1;
        r[0xC3] = format;
        // An address is split over two registers: bits 4 to 23 stay in place in the first, and
        // bits 24 to 27 move to bits 16 to 19 of the second. 0x09800000 becomes 0x800000 and
        // 0x090000.
        r[0xB0] = clut_address & 0xFFFFF0;
        r[0xB1] = (clut_address >> 8) & 0x0F0000;
        r[0xC5] = 3 | (0xFF << 8);
        r[0xC2] = max_level << 16;
        r[0xC6] = max_level != 0 ? 4 : 0;
        std::uint32_t address = texture_address;
        // max_level may be at most 7, since the next register group starts at 0xA8, and at most
        // log2, since log2 - i is unsigned.
        for (std::uint32_t i = 0; i <= max_level; ++i) {
            const std::uint32_t l = log2 - i;
            r[0xA0 + i] = address & 0xFFFFF0;
            r[0xA8 + i] = ((address >> 8) & 0x0F0000) | (1u << l);
            r[0xB8 + i] = l | (l << 8);
            // Each level gets 4 bytes a texel whatever the format, which keeps levels apart and,
            // for sides of 2 or more, their addresses multiples of 16, as the mask above needs.
            // After a 256 x 256 level the next starts 0x40000 on, at 0x08940000.
            address += (4u << (2 * l));
        }
    }
};

void hash_level(benchmark::State& state, std::uint32_t log2) {
    Scene scene(tex_format::rgba8888, log2, 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(guest_texture_hash(scene.memory, scene.registers, 1));
    }
}

void upload(benchmark::State& state, std::uint32_t format, std::uint32_t log2, std::uint32_t max_level) {
    Scene scene(format, log2, max_level);
    std::uint64_t texels = 0;
    for (std::uint32_t i = 0; i <= max_level; ++i) {
        // 256 x 256 with max_level 3 counts 65,536 + 16,384 + 4,096 + 1,024 = 87,040 texels.
        texels += std::uint64_t{1} << (2 * (log2 - i));
    }
    for (auto _ : state) {
        // A fresh vector each time puts its allocation and release inside the measured time; one
        // kept across iterations would hide that cost.
        std::vector<std::uint8_t> bytes;
        decode_texture_for_upload(scene.memory, scene.registers, max_level + 1, bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texels));
}

void BM_HashWhole64x64(benchmark::State& state) { hash_level(state, 6); }
void BM_HashWindows512x512(benchmark::State& state) { hash_level(state, 9); }
void BM_UploadClut4_512(benchmark::State& state) { upload(state, tex_format::clut4, 9, 0); }
void BM_UploadClut8_512(benchmark::State& state) { upload(state, tex_format::clut8, 9, 0); }
void BM_Upload8888_512(benchmark::State& state) { upload(state, tex_format::rgba8888, 9, 0); }
void BM_UploadDxt1_256Mipmapped(benchmark::State& state) { upload(state, tex_format::dxt1, 8, 3); }
BENCHMARK(BM_HashWhole64x64)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_HashWindows512x512)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_UploadClut4_512)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UploadClut8_512)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Upload8888_512)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UploadDxt1_256Mipmapped)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

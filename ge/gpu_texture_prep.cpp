/*
 * Gives a draw's key its texture hash and builds the decoded image when the renderer wants one.
 * The hash path takes each level from the registers, works out its stored size, hashes its guest
 * bytes and folds the results together; the upload path decodes the same number of levels into one
 * buffer and moves it to the renderer. Both paths ask the renderer first, so texels are read only
 * when it reports that they are needed. The renderer's texture key must be in place before either
 * question is asked.
 */
#include "ge/gpu_texture_prep.h"

#include "dx12/ge_renderer.h"
#include "ge/ge_phase_counters.h"
#include "ge/phase_timer.h"
#include "ge/raster_pool.h"
#include "ge/realtime_speed_counters.h"
#include "ge/texture_decode.h"
#include "ge/texture_level.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <utility>

namespace mox {

namespace {

constexpr std::uint64_t golden_gamma = 0x9E3779B97F4A7C15ull;
constexpr std::uint32_t whole_block_limit = 4096;
constexpr std::uint32_t window_count = 16;
constexpr std::uint32_t window_bytes = 64;
constexpr std::uint32_t max_upload_side = 2048;

// The state h carries over from one run to the next, so several runs on one hasher form a single
// hash that depends on their order.
struct BlockHasher {
    std::uint64_t h = golden_gamma;

    void mix(std::uint64_t x) {
        // A multiplication carries changes only towards higher bits, so the shift by 29 on the
        // next line brings the high bits back down before the next word is mixed.
        const std::uint64_t t = (h ^ ((h << 6) + (h >> 2) + x + golden_gamma)) * 0xD6E8FEB86659FD93ull;
        h = t ^ (t >> 29);
    }

    // Whole little-endian words, then the 1-7 bytes left with their count in the top byte.
    void run(const std::uint8_t* p, std::size_t n) {
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            mix(word);
        }
        // At most 7 bytes are left, so they fill no more than 56 bits and the top byte is free for
        // the count. Bytes 01 02 03 mix as 0x0300000000030201. Without the count, a tail of 01 and
        // a tail of 01 00 would mix the same word.
        const std::size_t r = n - i;
        if (r != 0) {
            std::uint64_t tail = 0;
            for (std::size_t k = 0; k < r; ++k) {
                tail |= std::uint64_t{p[i + k]} << (8 * k);
            }
            mix((std::uint64_t{r} << 56) ^ tail);
        }
    }
};

// Integer division drops the remainder, so 20 rounded to 16 gives 35 / 16 * 16 = 32, while 32
// stays 32.
std::uint64_t round_up(std::uint64_t v, std::uint64_t to) { return (v + to - 1) / to * to; }

// A zero side is refused as well as one above the limit, and the height is tested for being
// positive before its cast to unsigned.
bool usable_for_upload(const GeTextureLevel& level) {
    return level.format < tex_format::count && level.width != 0 && level.width <= max_upload_side &&
           level.height > 0 && static_cast<std::uint32_t>(level.height) <= max_upload_side;
}

// The hash step without its timer.
void hash_texture_untimed(const orvix::GuestMemory& memory, const GeRegisterFile& registers, GeDrawStateKey& key) {
    // Cleared before any test, so an untextured draw, or one whose image needs no refresh, leaves
    // with 0 and not with a hash the key held before.
    key.texture_hash = 0;
    if (!key.texture_enabled) {
        return;
    }
    GeRenderer& renderer = ge_renderer();
    if (renderer.texture_needs_refresh(key)) {
        const std::uint32_t levels = gpu_texture_level_count(key, renderer.texture_is_render_target(key));
        key.texture_hash = guest_texture_hash(memory, registers, levels);
    }
}

} // namespace

std::uint32_t gpu_texture_level_count(const GeDrawStateKey& key, bool render_target) {
    if (!key.mipmapped || render_target) {
        return 1;
    }
    // The cap of 8 matches the arrays in decode_texture_for_upload. A max level of 2 gives 3
    // levels.
    return std::min<std::uint32_t>(key.max_level + 1, 8);
}

std::uint64_t gpu_texture_level_bytes(std::uint32_t format, bool swizzled, std::uint32_t buffer_width,
                                      std::uint32_t height) {
    const std::uint64_t bw = buffer_width;
    const std::uint64_t h = height;
    std::uint64_t n = 0;
    switch (format) {
    case tex_format::rgb565:
    case tex_format::rgba5551:
    case tex_format::rgba4444:
    case tex_format::clut16: n = bw * h * 2; break;
    case tex_format::rgba8888:
    case tex_format::clut32: n = bw * h * 4; break;
    // Two texels share a byte, so an odd width rounds up: 5 texels take 3 bytes a row.
    case tex_format::clut4: n = (bw + 1) / 2 * h; break;
    case tex_format::clut8: n = bw * h; break;
    // Compressed levels are counted in 4 x 4 texel blocks, with partial blocks counted whole: 5 x
    // 4 texels make 2 blocks, 16 bytes here. These cases return directly and so skip the swizzle
    // rounding.
    case tex_format::dxt1: return (bw + 3) / 4 * 8 * ((h + 3) / 4);
    case tex_format::dxt3:
    case tex_format::dxt5: return (bw + 3) / 4 * 16 * ((h + 3) / 4);
    default: return 0;
    }
    // n is a whole number of rows here, so n / h is the row size in bytes; the test on h prevents
    // a division by zero. A swizzled clut8 level 20 wide and 10 high goes from 200 bytes to 16
    // rows of 32, which is 512.
    if (swizzled && h != 0) {
        n = round_up(h, 8) * round_up(n / h, 16);
    }
    return n;
}

std::uint64_t texture_block_hash(const std::uint8_t* bytes, std::size_t n) {
    BlockHasher hasher;
    if (n <= whole_block_limit) {
        hasher.run(bytes, n);
        return hasher.h;
    }
    for (std::uint64_t j = 0; j < window_count; ++j) {
        const std::uint64_t x = j * (n - 1);
        // Windows begin 32 bytes before evenly spaced points, and the test on x keeps the
        // subtraction from wrapping below zero. For n = 8192, window 1 starts at 8191 / 15 - 32 =
        // 514. Window 15 starts at 8159 and is cut at n, so it covers 33 bytes.
        const std::uint64_t start = x < 495 ? 0 : x / 15 - 32;
        const std::uint64_t end = std::min<std::uint64_t>(start + window_bytes, n);
        hasher.run(bytes + start, static_cast<std::size_t>(end - start));
    }
    return hasher.h;
}

std::uint64_t guest_texture_hash(const orvix::GuestMemory& memory, const GeRegisterFile& registers,
                                 std::uint32_t levels) {
    std::uint64_t total = 0xCBF29CE484222325ull;
    bool any = false;
    for (std::uint32_t i = 0; i < levels && i < 8; ++i) {
        const GeTextureLevel level = make_texture_level(registers, i);
        if (level.texture_address == 0 || level.format >= tex_format::count) {
            continue;
        }
        const auto height = static_cast<std::uint32_t>(level.height);
        const std::uint64_t n = gpu_texture_level_bytes(level.format, level.swizzled, level.buffer_width, height);
        const std::uint8_t* p = n != 0 ? memory.host_pointer(level.texture_address, n) : nullptr;
        if (p == nullptr) {
            continue;
        }
        const std::uint64_t b = texture_block_hash(p, static_cast<std::size_t>(n));
        const std::uint64_t v = n + ((std::uint64_t{level.width} << 32) | height);
        // Equal b and v would make the product zero, so 1 takes its place and the level still adds
        // a term of its own.
        const std::uint64_t l = b == v ? 1 : (b ^ v) * 0x100000001B3ull;
        // The running total is shifted into each step, so the same levels in another order fold
        // differently.
        total ^= (total << 6) + (total >> 2) + golden_gamma + l;
        any = true;
    }
    return any ? total : 0;
}

void hash_draw_texture(const orvix::GuestMemory& memory, const GeRegisterFile& registers, GeDrawStateKey& key) {
    GePhaseTimer timer;
    start_phase_timer(timer, nullptr, &realtime_speed_accumulators.texture_hash_ns);
    hash_texture_untimed(memory, registers, key);
    stop_phase_timer(timer);
}

void prepare_draw_texture_key(const orvix::GuestMemory& memory, const GeRegisterFile& registers,
                              GeDrawStateKey& key) {
    GePhaseTimer timer;
    start_phase_timer(timer, nullptr, &realtime_speed_accumulators.texture_hash_ns);
    // The CLUT hash is stored first so that the key already holds it when the renderer works on
    // the key. The untimed step is called because this timer already covers it; hash_draw_texture
    // would count that time twice.
    key.clut_hash = compute_clut_hash(memory, key);
    ge_renderer().cache_texture_key(key);
    hash_texture_untimed(memory, registers, key);
    stop_phase_timer(timer);
}

bool decode_texture_for_upload(const orvix::GuestMemory& memory, const GeRegisterFile& registers,
                               std::uint32_t levels, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    // The two arrays below hold 8 entries, so a larger request is cut to that.
    levels = std::min<std::uint32_t>(levels, 8);
    GeTextureLevel views[8];
    std::size_t offsets[8];
    std::size_t total = 0;
    // Every level is checked before the buffer is allocated: a level of 32,768 x 32,768 texels is refused, not
    // allocated.
    for (std::uint32_t i = 0; i < levels; ++i) {
        views[i] = make_texture_level(registers, i);
        if (!usable_for_upload(views[i])) {
            return false;
        }
        // Levels are packed without gaps: 64 x 64 followed by 32 x 32 gives offsets 0 and 16384
        // and a total of 20480 bytes.
        offsets[i] = total;
        total += std::size_t{views[i].width} * static_cast<std::uint32_t>(views[i].height) * 4;
    }
    // Sized once, before any level pointer is taken, because a later resize could move the storage
    // and leave those pointers dangling.
    bytes.resize(total);
    for (std::uint32_t i = 0; i < levels; ++i) {
        attach_texture_views(memory, views[i]);
        // The buffer comes from operator new, so every level's start (a multiple of 4 bytes) is aligned for texels.
        auto* out = reinterpret_cast<std::uint32_t*>(bytes.data() + offsets[i]);
        decode_texture_level(make_texture_decode_job(memory, views[i], out));
    }
    return true;
}

void upload_draw_texture(const orvix::GuestMemory& memory, const GeRegisterFile& registers,
                         const GeDrawStateKey& key) {
    if (!key.texture_enabled) {
        return;
    }
    GePhaseTimer timer;
    start_phase_timer(timer, &ge_phase_counters.texture_upload_ns, &realtime_speed_accumulators.texture_upload_ns);
    GeRenderer& renderer = ge_renderer();
    if (renderer.texture_lookup_for_draw(key)) {
        // The level count comes from the same function as in the hash step, so the hash and the
        // image cover the same levels.
        const std::uint32_t levels = gpu_texture_level_count(key, renderer.texture_is_render_target(key));
        std::vector<std::uint8_t> bytes;
        if (decode_texture_for_upload(memory, registers, levels, bytes)) {
            const GeTextureLevel base = make_texture_level(registers, 0);
            // Only the base size is passed along with the level count. The buffer is given away
            // here and must not be read afterwards.
            renderer.create_texture_move(key, base.width, static_cast<std::uint32_t>(base.height), levels,
                                         std::move(bytes));
        } else {
            renderer.create_texture_copy(key, 0, 0, std::span<const std::uint8_t>{});
        }
    }
    stop_phase_timer(timer);
}

} // namespace mox

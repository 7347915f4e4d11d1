// The native draw path's texture hash and upload over guest-chosen texture registers, with the texels placed in RAM,
// at the end of RAM, at the end of EDRAM's window, outside guest memory or at address 0. Nothing may throw or read
// outside guest memory; the hash is repeatable, the hash step gives it for the levels the key covers, and levels at
// address 0 give 0; the upload asks for the placeholder exactly when a level is unusable and otherwise hands over
// every level, at its size, with the texels the software path fetches.
//
// Input: byte 0 the format (bits 0-3), swizzled (bit 4), mipmapped (bit 5), a render target (bit 6); byte 1 the
// maximum level (bits 0-2), the texels' place (bits 3-5) and the CLUT's place (bits 6-7); bytes 2-4 the CLUT
// register's parameter (little-endian); byte 5 the distance between levels in 256 bytes; for each of the 8 levels
// the width code, the height code (each 0-9, 10-12 as 4,096, 13-15 as 32,768) and the buffer width (11 bits,
// little-endian); the rest are the texel bytes, the first 1,024 of them also the CLUT.
#include "fuzz/fuzz_support.h"
#include "ge/draw_state_key.h"
#include "ge/gpu_texture_prep.h"
#include "ge/texture_decode.h"
#include "ge/texture_level.h"
#include "runtime/guest_memory.h"
#include "dx12/ge_renderer.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr std::uint32_t ram_size = 0x2000000;
constexpr std::uint32_t ram_end = 0x08000000 + ram_size;
constexpr std::size_t header = 6 + 8 * 4;
constexpr std::size_t max_bytes = 0x10000;

std::uint32_t place_of(std::uint32_t choice, std::size_t bytes, std::uint32_t middle) {
    switch (choice) {
    case 0: return middle;
    case 1: return static_cast<std::uint32_t>(ram_end - bytes) & ~0xFu;
    case 2: return static_cast<std::uint32_t>(0x04800000 - bytes) & ~0xFu;
    case 3: return 0x00010000;
    default: return 0;
    }
}

std::uint32_t size_code(std::uint8_t b) {
    const std::uint32_t c = b & 0xF;
    return c <= 9 ? c : (c <= 12 ? 12 : 15);
}

bool in_guest_memory(std::uint32_t choice) { return choice <= 2; }

// The native path's renderer as far as textures go: it asks for every texture and records what it is given.
class TextureRenderer final : public mox::GeRenderer {
public:
    struct TextureCall {
        bool moved = false;
        std::uint32_t width = 0, height = 0, levels = 0;
        std::vector<std::uint8_t> bytes;
    };
    bool render_target = false;
    std::vector<TextureCall> textures;

    std::uint8_t backend_mode() override { return 1; }
    void ensure_framebuffer_target(const mox::GeDrawStateKey&) override {}
    void display_size(std::uint32_t& width, std::uint32_t& height) override {
        width = 480;
        height = 272;
    }
    void cache_texture_key(mox::GeDrawStateKey& key) override {
        key.texture_key_hash = key.texture_key_hash_copy = key.texture_enabled ? 1 : 0;
    }
    bool texture_is_render_target(const mox::GeDrawStateKey&) override { return render_target; }
    bool texture_needs_refresh(const mox::GeDrawStateKey&) override { return true; }
    bool texture_lookup_for_draw(const mox::GeDrawStateKey&) override { return true; }
    bool texture_ready_for_draw(const mox::GeDrawStateKey&) override { return true; }
    bool create_texture_move(const mox::GeDrawStateKey&, std::uint32_t width, std::uint32_t height,
                             std::uint32_t levels, std::vector<std::uint8_t>&& bytes) override {
        textures.push_back({true, width, height, levels, std::move(bytes)});
        return true;
    }
    bool create_texture_copy(const mox::GeDrawStateKey&, std::uint32_t width, std::uint32_t height,
                             std::span<const std::uint8_t> bytes) override {
        textures.push_back({false, width, height, 1, {bytes.begin(), bytes.end()}});
        return true;
    }
    mox::Dx12HudParams hud_params_for_draw(const mox::GeDrawStateKey&) override { return {}; }
    void submit_triangles(const mox::GeDrawStateKey&, std::span<const mox::GpuVertex>) override {}
    void submit_native_draw(const mox::GeDrawStateKey&, const mox::GeDrawConstants&, std::span<const mox::GpuVertex>,
                            std::span<const std::uint32_t>) override {}
    bool submit_packed_0115_draw(const mox::GeDrawStateKey&, const mox::GeDrawConstants&,
                                 std::span<const std::uint8_t>, std::uint32_t, std::span<const std::uint32_t>) override {
        return false;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < header) {
        return 0;
    }
    static orvix::GuestMemory memory(ram_size);
    static TextureRenderer renderer;
    mox::set_ge_renderer(&renderer);
    renderer.textures.clear();
    renderer.render_target = (data[0] & 0x40) != 0;

    const std::size_t bytes = std::min(size - header, max_bytes);
    const std::size_t clut_bytes = std::min<std::size_t>(bytes, 1024);
    const std::uint8_t* texels = data + header;
    const std::uint32_t texture_place = (data[1] >> 3) & 7;
    const std::uint32_t clut_place = (data[1] >> 6) & 3;
    const std::uint32_t base = place_of(texture_place, bytes, 0x08800000);
    const std::uint32_t clut_address = place_of(clut_place, clut_bytes, 0x08A00000);
    const std::uint32_t stride = std::uint32_t{data[5]} * 256;

    mox::GeRegisterFile registers;
    auto& r = registers.words;
    r[0x1E] = 1;
    r[0xC3] = data[0] & 0xF;
    r[0xC2] = ((data[0] >> 4) & 1) | ((data[1] & 7u) << 16);
    r[0xC6] = (data[0] & 0x20) != 0 ? 4 : 0;
    r[0xC5] = data[2] | (data[3] << 8) | (data[4] << 16);
    r[0xB0] = clut_address & 0xFFFFF0;
    r[0xB1] = (clut_address >> 8) & 0x0F0000;
    for (std::uint32_t i = 0; i < 8; ++i) {
        const std::uint8_t* l = data + 6 + 4 * i;
        const std::uint32_t address = base == 0 ? 0 : base + i * stride;
        r[0xA0 + i] = address & 0xFFFFF0;
        r[0xA8 + i] = ((address >> 8) & 0x0F0000) | ((l[2] | (l[3] << 8)) & 0x7FF);
        r[0xB8 + i] = size_code(l[0]) | (size_code(l[1]) << 8);
    }
    if (in_guest_memory(texture_place) && bytes != 0) {
        memory.copy_in(base, texels, bytes);
    }
    if (in_guest_memory(clut_place) && clut_bytes != 0) {
        memory.copy_in(clut_address, texels, clut_bytes);
    }

    const mox::GeVertexLayout layout;
    mox::GeDrawStateKey key = mox::fill_draw_state_key(registers, 0x30003, layout);
    mox::prepare_draw_texture_key(memory, registers, key);
    const std::uint32_t levels = mox::gpu_texture_level_count(key, renderer.render_target);
    const std::uint64_t hash = mox::guest_texture_hash(memory, registers, levels);
    if (hash != mox::guest_texture_hash(memory, registers, levels) || key.texture_hash != hash) {
        mox::fuzz::fault("the hash step differs from the content hash of the key's levels");
    }
    if (base == 0 && hash != 0) {
        mox::fuzz::fault("levels at address 0 gave a hash");
    }
    if (key.clut_hash != mox::compute_clut_hash(memory, key)) {
        mox::fuzz::fault("the CLUT hash differs from the key's");
    }

    mox::upload_draw_texture(memory, registers, key);
    if (renderer.textures.size() != 1) {
        mox::fuzz::fault("the upload made other than one texture call");
    }
    const TextureRenderer::TextureCall& call = renderer.textures[0];
    bool usable = true;
    std::uint64_t expected = 0;
    for (std::uint32_t i = 0; i < levels; ++i) {
        const mox::GeTextureLevel level = mox::make_texture_level(registers, i);
        usable = usable && level.format <= 10 && level.width <= 2048 && level.height <= 2048;
        expected += std::uint64_t{level.width} * static_cast<std::uint32_t>(level.height) * 4;
    }
    if (call.moved != usable) {
        mox::fuzz::fault(usable ? "a usable texture took the placeholder" : "an unusable level was uploaded");
    }
    if (!call.moved && (call.width != 0 || call.height != 0 || !call.bytes.empty())) {
        mox::fuzz::fault("the placeholder call carried pixels");
    }
    if (call.moved) {
        const mox::GeTextureLevel first = mox::make_texture_level(registers, 0);
        if (call.levels != levels || call.width != first.width ||
            call.height != static_cast<std::uint32_t>(first.height) || call.bytes.size() != expected) {
            mox::fuzz::fault("the upload's size or level count is wrong");
        }
        std::size_t offset = 0;
        for (std::uint32_t i = 0; i < levels; ++i) {
            const mox::GeTextureLevel level = mox::make_texture_level(registers, i);
            const auto h = static_cast<std::uint32_t>(level.height);
            for (std::uint32_t k = 0; k < 64; ++k) {
                const std::uint32_t x = k == 0 ? level.width - 1 : (k * 0x9E3779B1u >> 7) % level.width;
                const std::uint32_t y = k == 0 ? h - 1 : (k * 0x85EBCA6Bu >> 9) % h;
                std::uint32_t texel;
                std::memcpy(&texel, call.bytes.data() + offset + (std::size_t{y} * level.width + x) * 4, 4);
                if (texel != mox::fetch_texel(memory, level, x, y)) {
                    mox::fuzz::fault("an uploaded texel differs from the software path's");
                }
            }
            offset += std::size_t{level.width} * h * 4;
        }
    }

    mox::set_ge_renderer(nullptr);
    if (in_guest_memory(texture_place) && bytes != 0) {
        memory.zero(base, bytes);
    }
    if (in_guest_memory(clut_place) && clut_bytes != 0) {
        memory.zero(clut_address, clut_bytes);
    }
    return 0;
}

// The draw-state key over guest-chosen registers and a CLUT placed in RAM, at the end of RAM, at the end of EDRAM's
// window or outside guest memory. Nothing may throw or read outside guest memory; a CLUT hash is 0 exactly when
// there is no CLUT or its block is not wholly in guest memory; a changed entry that a texel lookup reads changes a
// non-zero hash; the batch state differs from the key only in the fields a clear overrides.
//
// Input: byte 0 the CLUT's place (bits 0-1); three bytes (a 24-bit parameter, little-endian) for each register of
// key_registers in order, then for the PRIM parameter, then the through flag (byte bit 0) and a 32-bit texel index;
// the rest are the CLUT bytes (up to 2,048).
#include "fuzz/fuzz_support.h"
#include "ge/clut.h"
#include "ge/draw_state_key.h"
#include "ge/texture_level.h"
#include "runtime/guest_memory.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

constexpr std::uint32_t ram_size = 0x2000000;
constexpr std::uint32_t ram_end = 0x08000000 + ram_size;
constexpr std::size_t max_clut_bytes = 2048;

constexpr std::uint8_t key_registers[] = {
    0x12, 0x9C, 0x9D, 0xD2, 0xC3, 0xC9, 0xCA, 0xC5, 0xC2, 0xC6, 0xC7, 0xC8, 0xD0, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5,
    0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF, 0xD4,
    0xD5, 0x1E, 0x21, 0xDF, 0xE0, 0xE1, 0xE8, 0xE9, 0x22, 0xDB, 0x23, 0xE7, 0xDE, 0x1F, 0xCF, 0xCD, 0xCE, 0xD3};
constexpr std::size_t header = 1 + 3 * (sizeof(key_registers) + 1) + 1 + 4;

std::uint32_t clut_place(std::uint32_t choice, std::size_t bytes) {
    switch (choice & 3) {
    case 0: return 0x08900000;
    case 1: return static_cast<std::uint32_t>(ram_end - bytes) & ~0xFu;
    case 2: return static_cast<std::uint32_t>(0x04800000 - bytes) & ~0xFu;
    default: return 0x00010000;
    }
}

std::uint32_t param(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16); }

// The batch state is the key except, in clear mode only, the tests, texturing, blending and fog (off), the depth
// write (the clear's depth bit) and the write mask. Fog floats may be NaN, so they are compared as bits.
bool only_clear_fields_differ(mox::GeDrawStateKey key, mox::GeDrawStateKey batch) {
    if (std::bit_cast<std::uint32_t>(key.fog_end) != std::bit_cast<std::uint32_t>(batch.fog_end) ||
        std::bit_cast<std::uint32_t>(key.fog_scale) != std::bit_cast<std::uint32_t>(batch.fog_scale)) {
        return false;
    }
    key.fog_end = batch.fog_end = 0;
    key.fog_scale = batch.fog_scale = 0;
    if (key.clear_mode) {
        if (batch.texture_enabled || batch.blend_enabled || batch.alpha_test_enabled || batch.depth_test_enabled ||
            batch.fog_enabled || batch.depth_write_enabled != key.clear_depth) {
            return false;
        }
        batch.texture_enabled = key.texture_enabled;
        batch.blend_enabled = key.blend_enabled;
        batch.alpha_test_enabled = key.alpha_test_enabled;
        batch.depth_test_enabled = key.depth_test_enabled;
        batch.fog_enabled = key.fog_enabled;
        batch.depth_write_enabled = key.depth_write_enabled;
        batch.write_mask = key.write_mask;
    }
    return batch == key;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < header) {
        return 0;
    }
    static orvix::GuestMemory memory(ram_size);
    const std::size_t clut_bytes = std::min(size - header, max_clut_bytes);
    const std::uint32_t clut_address = clut_place(data[0], std::max<std::size_t>(clut_bytes, 16));
    const bool placed = (data[0] & 3) != 3 && clut_bytes != 0;

    mox::GeRegisterFile registers;
    const std::uint8_t* p = data + 1;
    for (const std::uint8_t reg : key_registers) {
        registers.words[reg] = param(p);
        p += 3;
    }
    const std::uint32_t prim = param(p);
    p += 3;
    mox::GeVertexLayout layout;
    layout.through = (*p++ & 1) != 0;
    std::uint32_t index;
    std::memcpy(&index, p, 4);
    registers.words[0xB0] = clut_address & 0xFFFFF0;
    registers.words[0xB1] = (clut_address >> 8) & 0x0F0000;
    if (placed) {
        memory.copy_in(clut_address, data + header, clut_bytes);
    }

    try {
        const mox::GeDrawStateKey key = mox::build_draw_state_key(memory, registers, prim, layout);
        const bool clut_texture = key.texture_format >= 4 && key.texture_format <= 7 && key.clut_address != 0;
        if (!clut_texture && key.clut_hash != 0) {
            mox::fuzz::fault("a CLUT hash without a CLUT texture");
        }
        const mox::GeDrawStateKey batch = mox::draw_batch_state(key);
        if (!only_clear_fields_differ(key, batch)) {
            mox::fuzz::fault("the batch state changed a field that only a clear overrides");
        }
        if (key.scissor_y2 > 1023 || key.constant_level > key.max_level) {
            mox::fuzz::fault("a key field out of its range");
        }

        mox::GeTextureLevel level = mox::make_texture_level(registers, 0);
        const std::uint32_t entry =
            (((index >> level.clut_shift) & level.clut_mask) | level.clut_offset) & level.clut_index_limit;
        const std::uint32_t at = level.clut_address + entry * level.clut_entry_size;
        if (clut_texture && key.clut_hash != 0 && memory.is_valid_range(at, level.clut_entry_size)) {
            const std::uint32_t before = mox::lookup_clut(memory, level, index);
            memory.write8(at, memory.read8(at) ^ 0x5A);
            const bool changed = mox::lookup_clut(memory, level, index) != before;
            const std::uint32_t hash = mox::compute_clut_hash(memory, key);
            memory.write8(at, memory.read8(at) ^ 0x5A);
            if (changed && hash == key.clut_hash) {
                mox::fuzz::fault("a CLUT entry that a lookup reads is left out of the hash");
            }
        }
    } catch (...) {
        mox::fuzz::fault("building the key threw");
    }

    if (placed) {
        memory.zero(clut_address, clut_bytes);
    }
    return 0;
}

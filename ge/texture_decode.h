#pragma once

// PSP texture memory as RGBA8 colours (red in bits 0-7): single texels for the software pixel pipeline, whole rows
// of a level for the texture uploads.

#include "ge/texture_level.h"
#include "runtime/guest_memory.h"

#include <array>
#include <cstdint>

namespace mox {

// Texel (x, y) of the level, x and y inside it; 0xFFFFFFFF for a format above 10 or bytes outside guest memory.
std::uint32_t fetch_texel(const orvix::GuestMemory& memory, const GeTextureLevel& level, std::uint32_t x,
                          std::uint32_t y);

// The decode of one level into width x height RGBA8 texels, rows packed at the width. With clut4_fast_path (a CLUT4
// level with a host texel view) the texels come from the 16-colour palette.
struct TextureDecodeJob {
    bool clut4_fast_path = false;
    GeTextureLevel level;
    std::uint32_t* output = nullptr;
    std::array<std::uint32_t, 16> palette{};
    const orvix::GuestMemory* memory = nullptr;
};

// A job for level into output, with the fast path and its palette set up as the level allows.
TextureDecodeJob make_texture_decode_job(const orvix::GuestMemory& memory, const GeTextureLevel& level,
                                         std::uint32_t* output);

// Decodes rows first_row to last_row (inclusive; rows past the height are left alone). Disjoint row ranges of one
// job may run on different threads.
void decode_texture_rows(const TextureDecodeJob& job, std::int32_t first_row, std::int32_t last_row);

// ORVIX_GE_PARALLEL_TEXTURE_DECODE, read once: on when unset; off when empty or exactly "0"; on for anything else.
bool texture_decode_parallel_setting();

// The same switch as the environment has it now.
bool read_texture_decode_parallel_setting();

} // namespace mox

// VAG ADPCM: 16-byte blocks of a shift and filter byte, a flags byte and 28 four-bit samples, each predicted from the
// two before it.
#include "hle/media/sas_render.h"
#include "runtime/guest_memory.h"

#include <algorithm>
#include <array>

namespace mox {

namespace {

// Prediction weights in 64ths: f0 for the previous sample, f1 for the one before it.
struct VagFilter {
    std::int32_t f0, f1;
};

// Indexed by the high half of a block's first byte; sixteen rows cover every value it can have.
// Row 1 predicts 60/64 of the last sample.
constexpr std::array<VagFilter, 16> vag_filters{{
    {0, 0},
    {60, 0},
    {115, -52},
    {98, -55},
    {122, -60},
    {0, 0},
    {0, 0},
    {52, 0},
    {55, -2},
    {60, -125},
    {0, 0},
    {0, -91},
    {0, 0},
    {2, -216},
    {125, -6},
    {0, -151},
}};

// These are compared as whole values, not tested as bits, so any other flags byte marks an
// ordinary block.
enum VagFlags : std::uint8_t { vag_end_after = 1, vag_loop_end = 3, vag_loop_start = 6, vag_end_marker = 7 };

std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

} // namespace

bool refill_vag_block(const orvix::GuestMemory& memory, SasVoice& v, std::int16_t& sample) {
    if (v.at_end || v.vag_address == 0 || v.vag_size <= 0) {
        return false;
    }
    // With a size of 32, offsets 0 and 16 pass and 32 counts as exhausted.
    if (static_cast<std::uint32_t>(v.block_offset) + vag_block_bytes > static_cast<std::uint32_t>(v.vag_size)) {
        if (!v.loop) {
            return false;
        }
        // Only the position goes back; the two history samples carry over the loop.
        v.block_offset = v.loop_known ? v.loop_offset : 0;
    }
    const std::uint32_t address = v.vag_address + static_cast<std::uint32_t>(v.block_offset);
    if (!memory.is_valid_range(address, vag_block_bytes)) {
        return false;
    }
    std::uint8_t block[vag_block_bytes];
    memory.copy_out(address, block, vag_block_bytes);
    const std::uint8_t flags = block[1];
    // A marker block yields no samples. While at_end stays set, later refills fail at once.
    if (flags == vag_end_marker) {
        v.at_end = true;
        return false;
    }

    const unsigned shift = block[0] & 0xF;
    const VagFilter filter = vag_filters[block[0] >> 4];
    for (unsigned j = 0; j < vag_block_samples; ++j) {
        // The low half of each byte comes first.
        const std::int32_t nibble = block[2 + j / 2] >> (j % 2 * 4) & 0xF;
        // Nibble 9 becomes 36864 - 65536 = -28672, and a shift of 4 makes that -1792.
        const std::int32_t raw = (nibble < 8 ? nibble << 12 : (nibble << 12) - 65536) >> shift;
        const std::int32_t predicted = (filter.f0 * v.hist1 + filter.f1 * v.hist2 + 32) / 64;
        const std::int32_t s = std::clamp(raw + predicted, -32768, 32767);
        v.block_samples[j] = static_cast<std::int16_t>(s);
        // hist2 must take the old hist1 before it is overwritten; both hold clamped samples.
        v.hist2 = v.hist1;
        v.hist1 = s;
    }

    // Saved before the advance so that a loop start marks this block, not the next.
    const std::int32_t this_block = v.block_offset;
    v.block_offset = wrapping_add(v.block_offset, vag_block_bytes);
    if (flags == vag_loop_start) {
        v.loop_offset = this_block;
        v.loop_known = true;
    } else if (flags == vag_end_after) {
        // The 28 samples just decoded still play, since at_end is only consulted at the next
        // refill.
        v.at_end = true;
    } else if (flags == vag_loop_end) {
        if (v.loop) {
            v.block_offset = v.loop_known ? v.loop_offset : 0;
        } else {
            v.at_end = true;
        }
    }
    // Sample 0 is returned here, so decode_vag_block goes on from 1.
    v.block_index = 1;
    sample = v.block_samples[0];
    return true;
}

} // namespace mox

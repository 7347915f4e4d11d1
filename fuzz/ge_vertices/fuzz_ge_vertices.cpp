// The vertex-type decode and the software transform over guest-chosen vertex words, registers, matrices and vertex
// bytes. The bytes are placed in RAM, at the end of RAM or at the end of EDRAM's window, and every vertex from there
// to past the end is transformed. Nothing may throw or read outside guest memory; a vertex succeeds exactly when its
// bytes lie in guest memory (position format 0 aside), and a through vertex keeps w = inv_w = fog = 1.
//
// Input: bytes 0-2 the vertex type (little-endian, 24 bits); byte 3 the place (bits 0-1); bytes 4-67 sixteen
// little-endian words stored into the GE registers that the transform reads (lighting, lights, texture mapping, fog);
// bytes 68-131 sixteen words into the matrix words (bones, morph weights, world, view, projection, texture
// generation); the rest are the vertex bytes.
#include "fuzz/fuzz_support.h"
#include "ge/vertex_transform.h"
#include "runtime/guest_memory.h"

#include <cstring>
#include <string>

namespace {

constexpr std::uint32_t ram_size = 0x2000000;
constexpr std::uint32_t ram_end = 0x08000000 + ram_size;
constexpr std::size_t header = 132;
constexpr std::size_t max_bytes = 4096;

// The registers the transform and lighting read.
constexpr std::uint8_t lighting_registers[] = {0x17, 0x18, 0x1A, 0x1F, 0x51, 0x53, 0x5B, 0x5F,
                                               0x61, 0x63, 0x69, 0x7B, 0x8B, 0xB8, 0xC0, 0xC1};
// Matrix words: bone 1, morph weights 0-1, world, view, projection, texture generation.
constexpr std::uint8_t matrix_words[] = {12, 15, 148, 149, 96, 100, 107, 108, 111, 119, 120, 123, 131, 135, 136, 147};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < header) {
        return 0;
    }
    static orvix::GuestMemory memory(ram_size);
    const std::uint32_t vertex_type = (data[0] | (data[1] << 8) | (data[2] << 16)) & 0xFFFFFF;
    const std::size_t bytes = std::min(size - header, max_bytes);
    const std::uint32_t places[] = {0x08800000, static_cast<std::uint32_t>(ram_end - bytes),
                                    static_cast<std::uint32_t>(0x04800000 - bytes), 0x00010000};
    const std::uint32_t place = places[data[3] & 3];
    if ((data[3] & 3) != 3 && bytes != 0) {
        memory.copy_in(place, data + header, bytes);
    }

    mox::GeRegisterFile registers;
    for (std::size_t i = 0; i < 16; ++i) {
        registers.words[lighting_registers[i]] = mox::fuzz::input_word(data + 4 + 4 * i) & 0xFFFFFF;
    }
    registers.words[0x18 + (data[3] >> 6)] |= 1;
    mox::GeMatrixState matrices;
    for (std::size_t i = 0; i < 16; ++i) {
        matrices.words[matrix_words[i]] = mox::fuzz::input_word(data + 68 + 4 * i);
    }

    mox::GeVertexLayout layout;
    std::string error;
    if (!mox::decode_vertex_type(vertex_type, layout, error)) {
        if (((vertex_type >> 7) & 3) != 0 || error != mox::no_position_format_text) {
            mox::fuzz::fault("decode failed for a word with a position format: " + error);
        }
        return 0;
    }
    if (layout.vertex_size == 0 || layout.stride * layout.morph_count != layout.vertex_size) {
        mox::fuzz::fault("layout without a size");
    }
    const mox::GeLightBlock lights = mox::build_light_block(mox::has_vertex_color(layout), registers);
    for (std::uint32_t offset = 0; offset <= bytes + layout.vertex_size; offset += layout.vertex_size) {
        const std::uint32_t address = place + offset;
        mox::ScreenVertex v;
        const bool inside = memory.is_valid_range(address, layout.vertex_size);
        const bool ok = mox::transform_vertex_software(memory, address, layout, registers, matrices, lights, v, error);
        if (ok != inside) {
            mox::fuzz::fault("a vertex " + std::string(inside ? "inside" : "outside") + " guest memory gave " +
                             (ok ? "success" : error));
        }
        if (!ok && error.rfind(mox::vertex_outside_memory_text, 0) != 0) {
            mox::fuzz::fault("unexpected failure text: " + error);
        }
        if (ok && layout.through && !(v.w == 1.0f && v.inv_w == 1.0f && v.fog == 1.0f)) {
            mox::fuzz::fault("a through vertex lost w, inv_w or fog");
        }
        if (ok && !layout.through && !(v.inv_w == 0.0f && (v.fog >= 0.0f && v.fog <= 1.0f))) {
            mox::fuzz::fault("a transformed vertex has inv_w or fog out of range");
        }
        mox::ScreenVertex again;
        mox::transform_vertex_software(memory, address, layout, registers, matrices, again, error);
        if (ok && std::memcmp(&again, &v, sizeof v) != 0) {
            mox::fuzz::fault("the prebuilt light block changed the result");
        }
    }
    if ((data[3] & 3) != 3 && bytes != 0) {
        memory.zero(place, bytes);
    }
    return 0;
}

#pragma once

// Guest memory for the vertex and texture tests, with helpers that store vertex attributes and set the float
// registers and matrices as the GE's commands would.

#include "ge/ge_registers.h"
#include "ge/vertex_readers.h"
#include "runtime/guest_memory.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <initializer_list>

namespace mox::test {

inline constexpr std::uint32_t test_ram_size = 0x2000000;
inline constexpr std::uint32_t ram_end = 0x08000000 + test_ram_size;
inline constexpr std::uint32_t vertex_area = 0x08800000;

class VertexFixture : public ::testing::Test {
protected:
    orvix::GuestMemory memory{test_ram_size};
    GeRegisterFile registers;
    GeMatrixState matrices;

    void put8(std::uint32_t a, std::initializer_list<std::uint32_t> bytes) {
        for (const std::uint32_t b : bytes) {
            memory.write8(a++, b);
        }
    }
    void put16(std::uint32_t a, std::initializer_list<std::int32_t> values) {
        for (const std::int32_t v : values) {
            memory.write16(a, static_cast<std::uint32_t>(v));
            a += 2;
        }
    }
    void put32(std::uint32_t a, std::initializer_list<std::uint32_t> words) {
        for (const std::uint32_t w : words) {
            memory.write32(a, w);
            a += 4;
        }
    }
    void putf(std::uint32_t a, std::initializer_list<float> values) {
        for (const float f : values) {
            memory.write32(a, std::bit_cast<std::uint32_t>(f));
            a += 4;
        }
    }

    // A float register as its command would set it (the float's top 24 bits).
    void set_float(std::size_t reg, float f) { registers.words[reg] = std::bit_cast<std::uint32_t>(f) >> 8; }
    void set_vec3(std::size_t first, float x, float y, float z) {
        set_float(first, x);
        set_float(first + 1, y);
        set_float(first + 2, z);
    }
    void set_matrix(std::size_t first, std::initializer_list<float> values) {
        std::size_t i = first;
        for (const float f : values) {
            matrices.words[i++] = std::bit_cast<std::uint32_t>(f);
        }
    }
    void set_identity(std::size_t first) { set_matrix(first, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}); }
    void set_morph_weight(std::uint32_t k, float w) {
        matrices.words[GeMatrixState::morph_weights + k] = std::bit_cast<std::uint32_t>(w);
    }
    // World, view and projection all identity: clip coordinates are the model position.
    void set_identity_transforms() {
        set_identity(GeMatrixState::world);
        set_identity(GeMatrixState::view);
        set_matrix(GeMatrixState::projection, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    }
};

} // namespace mox::test

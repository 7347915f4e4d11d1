#pragma once

// A runtime for the GE executor's tests, the GE state zeroed before each test, and a primitive path that records
// what the executor hands it.

#include "ge/ge_executor.h"
#include "ge/ge_registers.h"
#include "runtime/runtime.h"
#include "tests/ge/ge_list_builder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace mox::test {

inline constexpr std::uint32_t list_area = 0x08800000;

// The GE's process-wide state back at its start (the executor itself never resets it).
inline void reset_ge_state() {
    ge_registers = GeRegisterFile{};
    ge_matrices = GeMatrixState{};
    GeExecutorState& s = ge_executor;
    s.vertex_address = 0;
    s.index_address = 0;
    s.base.store(0);
    s.offset.store(0);
    s.finish_seen = false;
    s.finish_data = 0;
    s.render_diag_lists = 0;
}

// Records every PRIM and flush. A PRIM succeeds unless its vertex count is in fail_counts; it consumes as many
// 4-byte vertices (or, for an indexed vertex type, 2-byte indices) as it counts, and reports triangles and pixels
// as set.
class RecordingPrimitivePath final : public GePrimitivePath {
public:
    struct Draw {
        std::uint32_t prim_word;
        std::uint32_t vertex_address;
        std::uint32_t index_address;
        std::uint32_t vtype;
        bool render_diag;
    };

    std::vector<std::uint32_t> fail_counts;
    std::string fail_text = "scripted failure";
    std::uint64_t triangles = 0;
    std::uint64_t pixels_tested = 0;
    std::uint64_t pixels_written = 0;

    bool record = true; // false: only count draws and flushes
    std::vector<Draw> draws;
    std::vector<std::string> events; // "draw N" per PRIM (N its vertex count), "flush"
    std::uint64_t draw_count = 0;
    std::uint64_t flush_count = 0;

    RecordingPrimitivePath() { set_ge_primitive_path(this); }
    ~RecordingPrimitivePath() override { set_ge_primitive_path(nullptr); }

    bool draw_primitive(orvix::Runtime&, const GeRegisterFile& registers, const GeMatrixState&,
                        std::uint32_t vertex_address, std::uint32_t index_address, std::uint32_t prim_word,
                        GePrimResult& result, std::string& error, bool render_diag) override {
        const std::uint32_t count = prim_word & 0xFFFF;
        const std::uint32_t vtype = registers.words[0x12];
        draw_count += 1;
        if (record) {
            draws.push_back(Draw{prim_word, vertex_address, index_address, vtype, render_diag});
            events.push_back("draw " + std::to_string(count));
        }
        for (const std::uint32_t f : fail_counts) {
            if (f == count) {
                error = fail_text;
                return false;
            }
        }
        const bool indexed = ((vtype >> 11) & 3) != 0;
        result.vertex_address_after = indexed ? vertex_address : vertex_address + 4 * count;
        result.index_address_after = indexed ? index_address + 2 * count : index_address;
        result.triangles = triangles;
        result.stats.pixels_tested = pixels_tested;
        result.stats.pixels_written = pixels_written;
        return true;
    }
    void flush_pending_work() override {
        flush_count += 1;
        if (record) {
            events.push_back("flush");
        }
    }

    std::vector<std::uint32_t> drawn_counts() const {
        std::vector<std::uint32_t> counts;
        for (const Draw& d : draws) {
            counts.push_back(d.prim_word & 0xFFFF);
        }
        return counts;
    }
};

class GeExecutorFixture : public ::testing::Test {
protected:
    GeExecutorFixture() { reset_ge_state(); }
    ~GeExecutorFixture() override { reset_ge_state(); }

    orvix::GuestMemory& memory() { return rt_.memory; }
    orvix::Runtime& rt() { return rt_; }
    GeListBuilder list(std::uint32_t start = list_area) { return GeListBuilder(rt_.memory, start); }

    // The base that makes 24-bit addresses name the list area's 16 MiB (BASE 0x080000).
    static void base_in_ram() { ge_executor.base.store(0x080000); }

    orvix::Runtime rt_{0x2000000};
    RecordingPrimitivePath path;
};

} // namespace mox::test

#pragma once

// What the two display-list fuzz targets share: the list an input makes, the primitive path that checks each
// failure, and the checks after the list ran.
//
// Input: bytes 0-1 the number of list words (little-endian, at most what follows); then the words, little-endian;
// the rest is copied to guest RAM at 0x08800000, where the vertex and index addresses point (and a texture may). The
// list starts with those addresses and a small 8888 target, then runs the input's words (control flow and FINISH
// become NOP: the executor's own target covers them, and the list's one FINISH is the last word before its END) and
// an END.

#include "fuzz/fuzz_support.h"
#include "ge/deferred_batches.h"
#include "ge/ge_executor.h"
#include "ge/ge_primitive.h"
#include "ge/ge_registers.h"
#include "runtime/runtime.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace mox::fuzz {

inline constexpr std::uint32_t list_data_area = 0x08800000;
inline constexpr std::uint32_t list_area = 0x08700000;
inline constexpr std::size_t list_max_words = 4096;
inline constexpr std::size_t list_max_data = 0x10000;

inline std::uint32_t list_word(std::uint32_t cmd, std::uint32_t param) { return (cmd << 24) | (param & 0xFFFFFF); }

// One of the primitive path's failure texts; the hardware-transform vertex text only on the native path.
inline bool known_primitive_failure(const std::string& text, bool native) {
    const auto with_address = [&](const std::string& prefix) {
        return text.size() == prefix.size() + 8 && text.compare(0, prefix.size(), prefix) == 0;
    };
    return text == "GE index stream lies outside guest memory" ||
           text == "GE vertex type has no valid position format" ||
           with_address("GE vertex lies outside guest memory at 0x") ||
           (native && with_address("GE hardware-transform vertex lies outside guest memory at 0x"));
}

// The real path, checking each failure.
class CheckedPrimitivePath final : public GePrimitivePath {
public:
    explicit CheckedPrimitivePath(bool native) : native_(native) {}

    bool failed = false;
    bool render_diag = true;

    bool draw_primitive(orvix::Runtime& rt, const GeRegisterFile& registers, const GeMatrixState& matrices,
                        std::uint32_t vertex_address, std::uint32_t index_address, std::uint32_t prim_word,
                        GePrimResult& result, std::string& error, bool) override {
        if (failed) {
            fault("a primitive ran after a failed one");
        }
        if (ge_draw_primitive(rt, registers, matrices, vertex_address, index_address, prim_word, result, error,
                              render_diag)) {
            return true;
        }
        if (!known_primitive_failure(error, native_)) {
            fault("unknown primitive failure: " + error);
        }
        failed = true;
        return false;
    }
    void flush_pending_work() override { ge_flush_pending_work(); }

private:
    bool native_;
};

// Runs the input's list through the executor on path (installed for the run) and checks that nothing threw, that a
// failed primitive ended the list and any other list reached its END, and that no triangle was left deferred.
inline void run_input_list(orvix::Runtime& rt, CheckedPrimitivePath& path, const std::uint8_t* data,
                           std::size_t size) {
    set_ge_primitive_path(&path);
    path.failed = false;
    ge_registers = GeRegisterFile{};
    ge_matrices = GeMatrixState{};
    ge_executor.base.store(0);
    ge_executor.offset.store(0);

    std::size_t count = std::size_t{data[0]} | (std::size_t{data[1]} << 8);
    count = std::min({count, (size - 2) / 4, list_max_words});
    std::vector<std::uint32_t> words = {list_word(0x10, list_data_area >> 8 & 0x0F0000),
                                        list_word(0x01, list_data_area), list_word(0x02, list_data_area),
                                        list_word(0x9D, 64), list_word(0xD5, (63 << 10) | 63)};
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t w;
        std::memcpy(&w, data + 2 + 4 * i, 4);
        const std::uint32_t cmd = w >> 24;
        if ((cmd >= 0x08 && cmd <= 0x0C) || cmd == 0x0F) {
            w = 0;
        }
        words.push_back(w);
    }
    words.push_back(list_word(0x0F, 1));
    words.push_back(list_word(0x0C, 0));
    try {
        rt.memory.zero(list_data_area, list_max_data);
        const std::size_t rest = size - 2 - 4 * count;
        rt.memory.copy_in(list_data_area, data + 2 + 4 * count, std::min(rest, list_max_data));
        rt.memory.copy_in(list_area, words.data(), 4 * words.size());
        ge_run_list(rt, list_area);
    } catch (const std::exception& e) {
        fault(std::string("a display list threw: ") + e.what());
    }
    if (ge_finish_seen() == path.failed) {
        fault(path.failed ? "the list ran on after a failed primitive" : "the list did not reach its END");
    }
    if (deferred_triangle_count() != 0) {
        fault("triangles left in the deferred store");
    }
    set_ge_primitive_path(nullptr);
}

} // namespace mox::fuzz

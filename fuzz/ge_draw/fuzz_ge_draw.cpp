// Display lists with draws over guest-chosen vertices, indices and textures: the primitive path on the software
// rasteriser behind the executor. The list starts with vertex and index addresses in the input's data and a small
// 8888 target, then runs the input's words (control flow and FINISH become NOP: the executor's own target covers
// them, and the list's one FINISH is the last word before its END) and an END. Nothing may throw, every failing
// primitive says one of the path's texts and ends the list, and nothing is left in the deferred store.
//
// Input: bytes 0-1 the number of list words (little-endian, at most what follows); then the words, little-endian;
// the rest is copied to guest RAM at 0x08800000, where the vertex and index addresses point (and a texture may).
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

namespace {

constexpr std::uint32_t data_area = 0x08800000;
constexpr std::uint32_t list_area = 0x08700000;
constexpr std::size_t max_words = 4096;
constexpr std::size_t max_data = 0x10000;

std::uint32_t word(std::uint32_t cmd, std::uint32_t param) { return (cmd << 24) | (param & 0xFFFFFF); }

bool known_failure(const std::string& text) {
    static const std::string vertex = "GE vertex lies outside guest memory at 0x";
    return text == "GE index stream lies outside guest memory" ||
           text == "GE vertex type has no valid position format" ||
           (text.size() == vertex.size() + 8 && text.compare(0, vertex.size(), vertex) == 0);
}

// The real path, checking each failure.
class CheckedPath final : public mox::GePrimitivePath {
public:
    bool failed = false;

    bool draw_primitive(orvix::Runtime& rt, const mox::GeRegisterFile& registers, const mox::GeMatrixState& matrices,
                        std::uint32_t vertex_address, std::uint32_t index_address, std::uint32_t prim_word,
                        mox::GePrimResult& result, std::string& error, bool) override {
        if (failed) {
            mox::fuzz::fault("a primitive ran after a failed one");
        }
        if (mox::ge_draw_primitive(rt, registers, matrices, vertex_address, index_address, prim_word, result, error,
                                   true)) {
            return true;
        }
        if (!known_failure(error)) {
            mox::fuzz::fault("unknown primitive failure: " + error);
        }
        failed = true;
        return false;
    }
    void flush_pending_work() override { mox::ge_flush_pending_work(); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    static orvix::Runtime rt{0x2000000};
    static CheckedPath path;
    mox::set_ge_primitive_path(&path);
    path.failed = false;
    mox::ge_registers = mox::GeRegisterFile{};
    mox::ge_matrices = mox::GeMatrixState{};
    mox::ge_executor.base.store(0);
    mox::ge_executor.offset.store(0);

    std::size_t count = std::size_t{data[0]} | (std::size_t{data[1]} << 8);
    count = std::min({count, (size - 2) / 4, max_words});
    std::vector<std::uint32_t> words = {word(0x10, data_area >> 8 & 0x0F0000), word(0x01, data_area),
                                        word(0x02, data_area), word(0x9D, 64), word(0xD5, (63 << 10) | 63)};
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t w;
        std::memcpy(&w, data + 2 + 4 * i, 4);
        const std::uint32_t cmd = w >> 24;
        if ((cmd >= 0x08 && cmd <= 0x0C) || cmd == 0x0F) {
            w = 0;
        }
        words.push_back(w);
    }
    words.push_back(word(0x0F, 1));
    words.push_back(word(0x0C, 0));
    try {
        rt.memory.zero(data_area, max_data);
        const std::size_t rest = size - 2 - 4 * count;
        rt.memory.copy_in(data_area, data + 2 + 4 * count, std::min(rest, max_data));
        rt.memory.copy_in(list_area, words.data(), 4 * words.size());
        mox::ge_run_list(rt, list_area);
    } catch (const std::exception& e) {
        mox::fuzz::fault(std::string("a display list threw: ") + e.what());
    }
    if (mox::ge_finish_seen() == path.failed) {
        mox::fuzz::fault(path.failed ? "the list ran on after a failed primitive" : "the list did not reach its END");
    }
    if (mox::deferred_triangle_count() != 0) {
        mox::fuzz::fault("triangles left in the deferred store");
    }
    mox::set_ge_primitive_path(nullptr);
    return 0;
}

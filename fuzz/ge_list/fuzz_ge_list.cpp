// The display-list executor and its finish scan over guest-chosen lists. The input is placed in guest memory (in
// RAM, at the end of RAM or at the end of EDRAM's window) and run from a chosen word, with the executor's BASE and
// OFFSETADDR as the input sets them. The scan must leave the GE state alone and, while no primitive fails, see the
// same FINISH as the executor; every run must end with one flush; the matrix cursors stay in range and every register
// keeps 24 bits. Nothing may throw: guest lists never end the program.
//
// Input: byte 0 selects the place (bits 0-1) and whether PRIMs with an odd vertex count fail (bit 2); bytes 1-2 the
// starting word (little-endian, modulo the words given); bytes 3-10 BASE and OFFSETADDR (two little-endian words,
// 24 bits kept); the rest are the list's words, little-endian.
#include "fuzz/fuzz_support.h"
#include "ge/ge_executor.h"
#include "ge/ge_registers.h"
#include "runtime/runtime.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using mox::ge_executor;
using mox::ge_matrices;
using mox::ge_registers;
using mox::GeMatrixState;

constexpr std::uint32_t places[] = {0x08800000, 0x09FFF000, 0x047FF000, 0x48800000};
constexpr std::size_t max_words = 1024; // 4 KiB: each place has that much room before its end

// Takes every PRIM; fails those with an odd vertex count when asked, and counts flushes.
class FuzzPath final : public mox::GePrimitivePath {
public:
    bool fail_odd = false;
    int flushes = 0;
    bool failed = false;

    bool draw_primitive(orvix::Runtime&, const mox::GeRegisterFile&, const GeMatrixState&, std::uint32_t vertex_address,
                        std::uint32_t index_address, std::uint32_t prim_word, mox::GePrimResult& result,
                        std::string& error, bool) override {
        const std::uint32_t count = prim_word & 0xFFFF;
        if (fail_odd && (count & 1) != 0) {
            failed = true;
            error = "odd";
            return false;
        }
        result.vertex_address_after = vertex_address + 4 * count;
        result.index_address_after = index_address + 2 * count;
        return true;
    }
    void flush_pending_work() override { flushes += 1; }
};

struct Snapshot {
    mox::GeRegisterFile registers = ge_registers;
    GeMatrixState matrices = ge_matrices;
    std::uint32_t vertex = ge_executor.vertex_address;
    std::uint32_t index = ge_executor.index_address;
    std::uint32_t base = ge_executor.base.load();
    std::uint32_t offset = ge_executor.offset.load();
    bool finish_seen = ge_executor.finish_seen;
    std::uint32_t finish_data = ge_executor.finish_data;

    bool operator==(const Snapshot& o) const {
        return registers.words == o.registers.words && matrices.words == o.matrices.words && vertex == o.vertex &&
               index == o.index && base == o.base && offset == o.offset && finish_seen == o.finish_seen &&
               finish_data == o.finish_data;
    }
};

void reset_ge_state() {
    ge_registers = mox::GeRegisterFile{};
    ge_matrices = GeMatrixState{};
    ge_executor.vertex_address = 0;
    ge_executor.index_address = 0;
    ge_executor.base.store(0);
    ge_executor.offset.store(0);
    ge_executor.finish_seen = false;
    ge_executor.finish_data = 0;
}

void check_ranges() {
    using M = GeMatrixState;
    if (ge_matrices.words[M::bone_cursor] > 127 || ge_matrices.words[M::world_cursor] > 15 ||
        ge_matrices.words[M::view_cursor] > 15 || ge_matrices.words[M::projection_cursor] > 15 ||
        ge_matrices.words[M::tgen_cursor] > 15) {
        mox::fuzz::fault("a matrix cursor left its range");
    }
    for (const std::uint32_t w : ge_registers.words) {
        if (w > 0xFFFFFF) {
            mox::fuzz::fault("a register holds more than 24 bits");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static orvix::Runtime rt(0x2000000);
    static FuzzPath path;
    if (size < 11) {
        return 0;
    }
    const std::uint32_t place = places[data[0] & 3];
    const std::size_t words = std::min((size - 11) / 4, max_words);
    if (words == 0) {
        return 0;
    }
    const std::uint32_t start = place + 4 * ((data[1] | (data[2] << 8)) % words);
    std::vector<std::uint8_t> saved(4 * words);
    rt.memory.copy_out(place, saved.data(), saved.size());
    rt.memory.copy_in(place, data + 11, 4 * words);

    reset_ge_state();
    ge_executor.base.store(mox::fuzz::input_word(data + 3) & 0xFFFFFF);
    ge_executor.offset.store((mox::fuzz::input_word(data + 7) & 0xFFFFFF) << 8);
    path.fail_odd = (data[0] & 4) != 0;
    path.flushes = 0;
    path.failed = false;
    mox::set_ge_primitive_path(&path);

    const Snapshot before;
    const std::uint64_t scan = mox::ge_scan_list_for_finish(rt, start);
    if (!(Snapshot{} == before)) {
        mox::fuzz::fault("the finish scan changed the GE state");
    }
    mox::ge_run_list(rt, start);
    if (path.flushes != 1) {
        mox::fuzz::fault("a run ended with " + std::to_string(path.flushes) + " flushes");
    }
    if (!path.failed && ((scan & 1) != 0) != mox::ge_finish_seen()) {
        mox::fuzz::fault("the scan and the executor disagree on the FINISH");
    }
    if (!path.failed && mox::ge_finish_seen() && static_cast<std::uint32_t>(scan >> 32) != mox::ge_finish_data()) {
        mox::fuzz::fault("the scan and the executor disagree on the FINISH data");
    }
    check_ranges();

    mox::set_ge_primitive_path(nullptr);
    rt.memory.copy_in(place, saved.data(), saved.size());
    reset_ge_state();
    return 0;
}

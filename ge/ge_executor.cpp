/*
 * Interprets GE display lists word by word. Each fetched word is stored in the global register
 * file, then acted on: address commands update the executor state, PRIM goes to the installed
 * primitive path, and matrix commands go to the matrix state. Vertex and index addresses, BASE and
 * OFFSETADDR outlive a list, so the next one starts from what the previous one left. The finish
 * scan walks the same way but changes nothing, and may therefore report a FINISH that a run stops
 * short of after a failed primitive.
 */
#include "ge/ge_executor.h"

#include "ge/ge_switches.h"
#include "ge/raster_pool.h"
#include "runtime/runtime.h"
#include "shell/game_patches.h"

#include <cinttypes>
#include <cstdio>

namespace mox {

GeExecutorState ge_executor;

namespace {

constexpr auto relaxed = std::memory_order_relaxed;

class RealPrimitivePath final : public GePrimitivePath {
public:
    bool draw_primitive(orvix::Runtime& rt, const GeRegisterFile& registers, const GeMatrixState& matrices,
                        std::uint32_t vertex_address, std::uint32_t index_address, std::uint32_t prim_word,
                        GePrimResult& result, std::string& error, bool render_diag) override {
        return ge_draw_primitive(rt, registers, matrices, vertex_address, index_address, prim_word, result, error,
                                 render_diag);
    }
    void flush_pending_work() override { ge_flush_pending_work(); }
};

// Null selects the real path. A run looks the path up once at its start, so a change takes effect
// with the next list.
std::atomic<GePrimitivePath*> installed_path{nullptr};

// This run's sums for the "[ge-render]" lines.
struct RenderStats {
    std::uint64_t triangles = 0;
    std::uint64_t tested = 0;
    std::uint64_t written = 0;
};

void report_list_end(const RenderStats& stats) {
    ge_executor.render_diag_lists += 1;
    // Prints for every 30th diagnosed list that reached END. The list number is a running total,
    // while the other figures cover that one list.
    if (ge_executor.render_diag_lists % 30 == 0) {
        std::fprintf(stderr, "[ge-render] list=%" PRIu64 " tris=%" PRIu64 " tested=%" PRIu64 " written=%" PRIu64 "\n",
                     ge_executor.render_diag_lists, stats.triangles, stats.tested, stats.written);
    }
}

} // namespace

GePrimitivePath& ge_primitive_path() {
    static RealPrimitivePath real;
    GePrimitivePath* path = installed_path.load();
    return path != nullptr ? *path : real;
}

void set_ge_primitive_path(GePrimitivePath* path) { installed_path.store(path); }

void ge_run_list(orvix::Runtime& rt, std::uint32_t address) {
    GeExecutorState& s = ge_executor;
    // Cleared before the address check, so that running address 0 also reads as no finish instead
    // of keeping the previous list's result.
    s.finish_seen = false;
    s.finish_data = 0;
    if (address == 0) {
        return;
    }
    const bool diag = ge_switches().render_diag;
    GePrimitivePath& path = ge_primitive_path();
    const orvix::GuestMemory& memory = rt.memory;
    std::uint32_t* const regs = ge_registers.words.data();
    GeListWalk walk(address, s.base.load(relaxed), s.offset.load(relaxed));
    RenderStats stats;
    std::string error;

    std::uint32_t word;
    while (walk.fetch(memory, word)) {
        const std::uint32_t cmd = word >> 24;
        const std::uint32_t param = word & 0xFFFFFF;
        // Stored before the dispatch so that a draw sees every earlier command: the word
        // 0x9C040000 puts 0x040000 in register 0x9C. The eight-bit command is the index.
        regs[cmd] = param;
        switch (cmd) {
        case ge_cmd::vaddr: s.vertex_address = walk.target(param); break;
        case ge_cmd::iaddr: s.index_address = walk.target(param); break;
        case ge_cmd::prim: {
            set_current_list_address(walk.address());
            GePrimResult result;
            // The string is shared by all primitives of the run, so an older message must not
            // remain.
            error.clear();
            if (!path.draw_primitive(rt, ge_registers, ge_matrices, s.vertex_address, s.index_address, word, result,
                                     error, diag)) {
                if (diag) {
                    std::fprintf(stderr, "[ge-render] primitive failed at 0x%08" PRIX32 ": %s\n", walk.address(),
                                 error.c_str());
                }
                // Earlier draws may still be pending, so they are flushed before the rest of the
                // list is abandoned.
                path.flush_pending_work();
                return;
            }
            // A following PRIM without a new VADDR or IADDR carries on where this one ended.
            s.vertex_address = result.vertex_address_after;
            s.index_address = result.index_address_after;
            if (diag) {
                stats.triangles += result.triangles;
                stats.tested += result.stats.pixels_tested;
                stats.written += result.stats.pixels_written;
            }
            break;
        }
        case ge_cmd::end:
            path.flush_pending_work();
            if (diag) {
                report_list_end(stats);
            }
            return;
        case ge_cmd::finish:
            s.finish_seen = true;
            s.finish_data = param;
            break;
        // Kept for later lists and scans; the current walk was given its own starting copies of
        // both values.
        case ge_cmd::base: s.base.store(param, relaxed); break;
        case ge_cmd::offset_address: s.offset.store(param << 8, relaxed); break;
        default:
            if (cmd >= ge_cmd::first_matrix_command && cmd <= ge_cmd::last_matrix_command) {
                ge_matrix_command(ge_matrices, cmd, param);
            }
            break;
        }
        // Comes after the switch, so END has already returned and the walk moves on only from
        // handled words.
        walk.follow(word);
    }
    path.flush_pending_work();
}

std::uint64_t ge_scan_list_for_finish(const orvix::Runtime& rt, std::uint32_t address) {
    if (address == 0) {
        return 0;
    }
    GeListWalk walk(address, ge_executor.base.load(relaxed), ge_executor.offset.load(relaxed));
    bool found = false;
    std::uint32_t data = 0;
    std::uint32_t word;
    while (walk.fetch(rt.memory, word)) {
        const std::uint32_t cmd = word >> 24;
        if (cmd == ge_cmd::finish) {
            found = true;
            data = word & 0xFFFFFF;
        } else if (cmd == ge_cmd::end) {
            break;
        }
        walk.follow(word);
    }
    // Bit 0 tells a FINISH with data 0, which returns 1, from no FINISH, which returns 0. Data 5
    // returns 0x500000001.
    return found ? (std::uint64_t{data} << 32) | 1 : 0;
}

bool ge_finish_seen() { return ge_executor.finish_seen; }

std::uint32_t ge_finish_data() { return ge_executor.finish_data; }

} // namespace mox

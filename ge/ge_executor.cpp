#include "ge/ge_executor.h"

#include "ge/ge_switches.h"
#include "ge/raster_pool.h"
#include "runtime/runtime.h"
#include "shell/game_patches.h"

#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>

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

std::atomic<GePrimitivePath*> installed_path{nullptr};

// The command word at address when its four bytes are guest memory: RAM directly, the rest through the checked read.
inline bool fetch_word(const orvix::GuestMemory& m, std::uint32_t address, std::uint32_t& word) {
    const std::uint32_t ram = (address & orvix::guest_address_mask) - orvix::ram_base;
    if (ram <= m.ram_limit32) {
        std::memcpy(&word, m.ram_data + ram, sizeof word);
        return true;
    }
    if (!m.is_valid_range(address, 4)) {
        return false;
    }
    word = m.read32_checked(address);
    return true;
}

// The return addresses of the CALLs of one run.
class ReturnStack {
public:
    void call(std::uint32_t return_address) {
        if (depth_ < ge_call_depth) {
            stack_[depth_++] = return_address;
        }
    }
    // The popped address, or next when the stack is empty.
    std::uint32_t ret(std::uint32_t next) { return depth_ > 0 ? stack_[--depth_] : next; }

private:
    std::array<std::uint32_t, ge_call_depth> stack_{};
    std::size_t depth_ = 0;
};

// This run's sums for the "[ge-render]" lines.
struct RenderStats {
    std::uint64_t triangles = 0;
    std::uint64_t tested = 0;
    std::uint64_t written = 0;
};

void report_list_end(const RenderStats& stats) {
    ge_executor.render_diag_lists += 1;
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
    s.finish_seen = false;
    s.finish_data = 0;
    if (address == 0) {
        return;
    }
    const bool diag = ge_switches().render_diag;
    GePrimitivePath& path = ge_primitive_path();
    const orvix::GuestMemory& memory = rt.memory;
    std::uint32_t* const regs = ge_registers.words.data();
    std::uint32_t base = s.base.load(relaxed);
    std::uint32_t offset = s.offset.load(relaxed);
    ReturnStack calls;
    RenderStats stats;
    std::string error;

    for (std::uint32_t executed = 0; executed < ge_command_limit; ++executed) {
        std::uint32_t word;
        if (!fetch_word(memory, address, word)) {
            break;
        }
        const std::uint32_t cmd = word >> 24;
        const std::uint32_t param = word & 0xFFFFFF;
        regs[cmd] = param;
        std::uint32_t next = (address + 4) & 0x0FFFFFFF;
        switch (cmd) {
        case ge_cmd::vaddr: s.vertex_address = ge_target(param, base, offset); break;
        case ge_cmd::iaddr: s.index_address = ge_target(param, base, offset); break;
        case ge_cmd::prim: {
            set_current_list_address(address);
            GePrimResult result;
            error.clear();
            if (!path.draw_primitive(rt, ge_registers, ge_matrices, s.vertex_address, s.index_address, word, result,
                                     error, diag)) {
                if (diag) {
                    std::fprintf(stderr, "[ge-render] primitive failed at 0x%08" PRIX32 ": %s\n", address,
                                 error.c_str());
                }
                path.flush_pending_work();
                return;
            }
            s.vertex_address = result.vertex_address_after;
            s.index_address = result.index_address_after;
            if (diag) {
                stats.triangles += result.triangles;
                stats.tested += result.stats.pixels_tested;
                stats.written += result.stats.pixels_written;
            }
            break;
        }
        case ge_cmd::jump: next = ge_target(param, base, offset); break;
        case ge_cmd::call:
            calls.call(next);
            next = ge_target(param, base, offset);
            break;
        case ge_cmd::ret: next = calls.ret(next); break;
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
        case ge_cmd::base:
            base = param;
            s.base.store(base, relaxed);
            break;
        case ge_cmd::offset_address:
            offset = param << 8;
            s.offset.store(offset, relaxed);
            break;
        default:
            if (cmd >= ge_cmd::first_matrix_command && cmd <= ge_cmd::last_matrix_command) {
                ge_matrix_command(ge_matrices, cmd, param);
            }
            break;
        }
        address = next;
    }
    path.flush_pending_work();
}

std::uint64_t ge_scan_list_for_finish(const orvix::Runtime& rt, std::uint32_t address) {
    if (address == 0) {
        return 0;
    }
    const orvix::GuestMemory& memory = rt.memory;
    std::uint32_t base = ge_executor.base.load(relaxed);
    std::uint32_t offset = ge_executor.offset.load(relaxed);
    ReturnStack calls;
    bool found = false;
    std::uint32_t data = 0;
    for (std::uint32_t walked = 0; walked < ge_command_limit; ++walked) {
        std::uint32_t word;
        if (!fetch_word(memory, address, word)) {
            break;
        }
        const std::uint32_t cmd = word >> 24;
        const std::uint32_t param = word & 0xFFFFFF;
        std::uint32_t next = (address + 4) & 0x0FFFFFFF;
        switch (cmd) {
        case ge_cmd::jump: next = ge_target(param, base, offset); break;
        case ge_cmd::call:
            calls.call(next);
            next = ge_target(param, base, offset);
            break;
        case ge_cmd::ret: next = calls.ret(next); break;
        case ge_cmd::finish:
            found = true;
            data = param;
            break;
        case ge_cmd::base: base = param; break;
        case ge_cmd::offset_address: offset = param << 8; break;
        default: break;
        }
        if (cmd == ge_cmd::end) {
            break;
        }
        address = next;
    }
    return found ? (std::uint64_t{data} << 32) | 1 : 0;
}

bool ge_finish_seen() { return ge_executor.finish_seen; }

std::uint32_t ge_finish_data() { return ge_executor.finish_data; }

} // namespace mox

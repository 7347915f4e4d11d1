#pragma once

#include "ge/ge_list_walk.h"
#include "ge/ge_primitive.h"
#include "ge/ge_registers.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace orvix {
class Runtime;
}

namespace mox {

// What the executor keeps from list to list (never reset). Touched by the thread that runs GE jobs; base and offset
// are atomic because an enqueue from the VBlank handler scans a list while the worker may still run the previous one.
struct GeExecutorState {
    std::uint32_t vertex_address = 0;
    std::uint32_t index_address = 0;
    std::atomic<std::uint32_t> base{0};   // the parameter of the last BASE
    std::atomic<std::uint32_t> offset{0}; // the parameter of the last OFFSETADDR, shifted left by 8
    bool finish_seen = false;             // of the current run
    std::uint32_t finish_data = 0;
    std::uint64_t render_diag_lists = 0;
};
extern GeExecutorState ge_executor;

// Executes the display list at address until its END, a failing primitive, a command word outside guest memory or
// the command limit; pending draws are flushed at every end. Address 0 runs nothing (and flushes nothing).
void ge_run_list(orvix::Runtime& rt, std::uint32_t address);

// Walks the list at address as the executor would (jumps, calls, returns, BASE and OFFSETADDR on copies of the
// executor's) without executing it: (FINISH data << 32) | 1 when a FINISH was met (the last one's data), else 0.
std::uint64_t ge_scan_list_for_finish(const orvix::Runtime& rt, std::uint32_t address);

// The finish state of the last ge_run_list.
bool ge_finish_seen();
std::uint32_t ge_finish_data();

// Where the executor sends PRIM commands and the end-of-list flush: ge_draw_primitive and ge_flush_pending_work
// unless a test installed another path.
class GePrimitivePath {
public:
    virtual ~GePrimitivePath() = default;
    virtual bool draw_primitive(orvix::Runtime& rt, const GeRegisterFile& registers, const GeMatrixState& matrices,
                                std::uint32_t vertex_address, std::uint32_t index_address, std::uint32_t prim_word,
                                GePrimResult& result, std::string& error, bool render_diag) = 0;
    virtual void flush_pending_work() = 0;
};

GePrimitivePath& ge_primitive_path();
// Null puts the real path back. Install while no GE job runs.
void set_ge_primitive_path(GePrimitivePath* path);

} // namespace mox

#pragma once

#include "runtime/allegrex_context.h"
#include "runtime/current_thread.h"
#include "runtime/hle_dispatch.h"
#include "runtime/runtime.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvix {

// A module name as a template argument: hle_import_stub<0, "IoFileMgrForUser", 0x3251EA56>. The text lives in the
// template parameter object, so the stub passes a view of static storage and never copies it.
template <std::size_t N>
struct HleModuleName {
    char text[N] = {};
    constexpr HleModuleName(const char (&name)[N]) {
        for (std::size_t i = 0; i < N; ++i) {
            text[i] = name[i];
        }
    }
    constexpr std::string_view view() const { return std::string_view(text, N - 1); }
};

// The host function registered at one import's guest stub address. It hands the call to the import dispatcher with
// its slot, module and NID, then returns the guest to the caller's ra, unless the run stopped, another guest thread
// now runs (the blocked caller resumes from its saved context), or the handler moved pc itself. The ra taken before
// the call is the return address, whatever the handler left in register 31.
template <std::uint32_t Slot, HleModuleName Module, std::uint32_t Nid>
void hle_import_stub(Runtime& rt, AllegrexContext& ctx) {
    const ThreadStamp stamp = capture_thread_stamp();
    const std::uint32_t ra = ctx.gpr[reg::ra];
    const std::uint32_t pc = ctx.pc;
    call_hle_import(rt, Slot, Module.view(), Nid, ctx);
    if (rt.stopped()) {
        return;
    }
    if (same_thread(stamp) && ctx.pc == pc) {
        ctx.pc = ra;
    }
}

} // namespace orvix

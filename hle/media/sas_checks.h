#pragma once

// The tests every sceSasCore handler but sceSasInit starts with.

#include "hle/media/sas_core.h"
#include "runtime/allegrex_context.h"

namespace mox {

// The mixer when it is initialised and a0 is its core address; else v0 = sas_error_not_initialized and null.
inline SasCore* checked_sas_core(orvix::AllegrexContext& ctx) {
    SasCore& core = sas_core();
    if (!core.initialized || ctx.gpr[orvix::reg::a0] != core.core_address) {
        ctx.gpr[orvix::reg::v0] = sas_error_not_initialized;
        return nullptr;
    }
    return &core;
}

// The voice a1 names, after the core test; else v0 holds the error and null.
inline SasVoice* checked_sas_voice(orvix::AllegrexContext& ctx) {
    SasCore* core = checked_sas_core(ctx);
    if (core == nullptr) {
        return nullptr;
    }
    const std::uint32_t index = ctx.gpr[orvix::reg::a1];
    if (index >= sas_voice_count) {
        ctx.gpr[orvix::reg::v0] = sas_error_bad_voice;
        return nullptr;
    }
    return &core->voices[index];
}

} // namespace mox

#pragma once

// The one header translated units include: the context layout, the HotState, the Runtime members and services that
// translated control flow touches, the guest memory paths, the import-stub template, and the small helpers the
// lowering calls. Everything here is inline; nothing allocates or formats. Units with host hook sites also include
// hook_routines.h.

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/force_inline.h"
#include "runtime/allegrex_context.h"
#include "runtime/chain.h"
#include "runtime/chained_call.h"
#include "runtime/function_types.h"
#include "runtime/guest_fault.h"
#include "runtime/guest_memory.h"
#include "runtime/hot_state.h"
#include "runtime/runtime.h"
#include "runtime/time_slice.h"
#include "translation/guest_access.h"
#include "translation/hle_import_stub.h"
#include "translation/vfpu/vfpu_lowered.h"

namespace orvix {

// Registers every translated unit, then every import stub. Emitted by orvix-translate with the units.
void register_generated_functions(Runtime& rt);

// SHA-256 of the executable the units were translated from (64 lower-case hexadecimal digits). Emitted with them.
const char* translated_image_sha256();

namespace abi {

using u32 = std::uint32_t;
using i32 = std::int32_t;
using u64 = std::uint64_t;
using i64 = std::int64_t;

// Integer results of the Allegrex extensions.
inline u32 sra(u32 v, u32 s) { return static_cast<u32>(static_cast<i32>(v) >> (s & 31)); }
inline u32 slt(u32 a, u32 b) { return static_cast<i32>(a) < static_cast<i32>(b) ? 1u : 0u; }
inline u32 smax(u32 a, u32 b) { return static_cast<i32>(a) > static_cast<i32>(b) ? a : b; }
inline u32 smin(u32 a, u32 b) { return static_cast<i32>(a) < static_cast<i32>(b) ? a : b; }
inline u32 clz(u32 v) { return static_cast<u32>(std::countl_zero(v)); }
inline u32 clo(u32 v) { return static_cast<u32>(std::countl_one(v)); }
inline u32 seb(u32 v) { return static_cast<u32>(static_cast<i32>(static_cast<std::int8_t>(v))); }
inline u32 seh(u32 v) { return static_cast<u32>(static_cast<i32>(static_cast<std::int16_t>(v))); }
inline u32 wsbh(u32 v) { return ((v & 0x00FF00FFu) << 8) | ((v >> 8) & 0x00FF00FFu); }
inline u32 wsbw(u32 v) { return (v << 24) | ((v & 0xFF00u) << 8) | ((v >> 8) & 0xFF00u) | (v >> 24); }
inline u32 bitrev(u32 v) {
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0F0F0F0Fu) | ((v & 0x0F0F0F0Fu) << 4);
    return wsbw(v);
}

// True when the signed 32-bit add or subtract overflows.
inline bool add_overflows(u32 a, u32 b) {
    const i64 r = static_cast<i64>(static_cast<i32>(a)) + static_cast<i64>(static_cast<i32>(b));
    return r != static_cast<i64>(static_cast<i32>(static_cast<u32>(r)));
}
inline bool sub_overflows(u32 a, u32 b) {
    const i64 r = static_cast<i64>(static_cast<i32>(a)) - static_cast<i64>(static_cast<i32>(b));
    return r != static_cast<i64>(static_cast<i32>(static_cast<u32>(r)));
}

inline void mult(u32 a, u32 b, u32& hi, u32& lo) {
    const i64 p = static_cast<i64>(static_cast<i32>(a)) * static_cast<i64>(static_cast<i32>(b));
    lo = static_cast<u32>(p);
    hi = static_cast<u32>(static_cast<u64>(p) >> 32);
}
inline void multu(u32 a, u32 b, u32& hi, u32& lo) {
    const u64 p = static_cast<u64>(a) * static_cast<u64>(b);
    lo = static_cast<u32>(p);
    hi = static_cast<u32>(p >> 32);
}
inline void div(u32 a, u32 b, u32& hi, u32& lo) {
    if (b == 0) {
        lo = static_cast<i32>(a) < 0 ? 1u : 0xFFFFFFFFu;
        hi = a;
    } else if (a == 0x80000000u && b == 0xFFFFFFFFu) {
        lo = 0x80000000u;
        hi = 0;
    } else {
        lo = static_cast<u32>(static_cast<i32>(a) / static_cast<i32>(b));
        hi = static_cast<u32>(static_cast<i32>(a) % static_cast<i32>(b));
    }
}
inline void divu(u32 a, u32 b, u32& hi, u32& lo) {
    if (b == 0) {
        lo = 0xFFFFFFFFu;
        hi = a;
    } else {
        lo = a / b;
        hi = a % b;
    }
}

// FPU.
inline u32 bits(float f) { return std::bit_cast<u32>(f); }
inline float flt(u32 v) { return std::bit_cast<float>(v); }
inline bool is_inf(float f) { return (bits(f) & 0x7FFFFFFFu) == 0x7F800000u; }
inline bool is_zero(float f) { return (bits(f) & 0x7FFFFFFFu) == 0; }
// Zero times infinity gives the positive quiet NaN; only a NaN product needs its operands looked at.
inline float mul_s(float a, float b) {
    const float p = a * b;
    if (p != p && ((is_zero(a) && is_inf(b)) || (is_inf(a) && is_zero(b)))) [[unlikely]] {
        return flt(0x7FC00000u);
    }
    return p;
}
inline float abs_s(float f) { return flt(bits(f) & 0x7FFFFFFFu); }
inline float neg_s(float f) { return flt(bits(f) ^ 0x80000000u); }
inline float sqrt_s(float f) { return std::sqrt(f); }

// The saturating float-to-word conversion shared by trunc, floor, ceil, round and cvt.w.s; r is the rounded value.
inline u32 saturate_word(float x, float r) {
    const u32 b = bits(x);
    if ((b & 0x7F800000u) == 0x7F800000u) {
        if ((b & 0x007FFFFFu) != 0) {
            return 0x7FFFFFFFu;
        }
        return (b & 0x80000000u) ? 0x80000000u : 0x7FFFFFFFu;
    }
    if (r <= -2147483648.0f) {
        return 0x80000000u;
    }
    if (static_cast<double>(r) >= 2147483647.0) {
        return 0x7FFFFFFFu;
    }
    return static_cast<u32>(static_cast<i32>(r));
}
inline float trunc_w_s(float x) { return flt(saturate_word(x, x)); }
inline float floor_w_s(float x) { return flt(saturate_word(x, std::floor(x))); }
inline float ceil_w_s(float x) { return flt(saturate_word(x, std::ceil(x))); }
inline float round_w_s(float x) { return flt(saturate_word(x, std::nearbyint(x))); }
// cvt.w.s rounds as fcr31's rounding mode (bits 1..0) says: nearest, toward zero, toward +inf, toward -inf.
inline float cvt_w_s(float x, u32 fcr31) {
    switch (fcr31 & 3u) {
    case 0: return round_w_s(x);
    case 1: return trunc_w_s(x);
    case 2: return ceil_w_s(x);
    default: return floor_w_s(x);
    }
}
inline float cvt_s_w(float x) { return static_cast<float>(static_cast<i32>(bits(x))); }

// c.cond.s: cond bit 0 = unordered, bit 1 = equal, bit 2 = less; the result replaces fcr31 bit 23.
inline u32 compare_s(u32 fcr31, float a, float b, u32 cond) {
    const bool unordered = std::isnan(a) || std::isnan(b);
    const bool result =
        ((cond & 1) && unordered) || ((cond & 2) && !unordered && a == b) || ((cond & 4) && !unordered && a < b);
    return (fcr31 & ~(1u << 23)) | (result ? (1u << 23) : 0u);
}
// ctc1 to $31: bits 17 to 22 and 25 to 31 are cleared.
inline u32 ctc1_value(u32 v) { return v & 0x0181FFFFu; }

// jalr with ctx.pc = its target: chain_call, with its path for a target inside this body's own unit k written
// inline (the same lookup, refusal and accounting); any other target goes through chain_call itself.
MOX_FORCE_INLINE bool call_register(Runtime& rt, AllegrexContext& ctx, HotState* hot, u32 k) {
    const u32 pc = ctx.pc;
    const u32 masked = pc & guest_address_mask;
    // Below unit_base the offset wraps to a value whose unit number exceeds the table, so one test covers both.
    if (rt.unit_table_enabled == 1 && rt.unit_size == 0x4000 && (masked - rt.unit_base) >> 14 == k) [[likely]] {
        const UnitBody body = rt.unit_bodies[k];
        if (rt.unit_entries[k] != nullptr && body != nullptr) [[likely]] {
            if (rt.chain_depth >= rt.chain_depth_limit) {
                return false;
            }
            return run_chained(rt, ctx, pc, body, nullptr, hot);
        }
    }
    return chain_call(rt, ctx, hot);
}

// A call into another unit's body as a direct host call: the depth, count and slice accounting of chained calls.
// False: leave the body (the thread changed, or the slice callback switched it).
inline bool direct_call(Runtime& rt, AllegrexContext& ctx, UnitBody body, std::uint16_t label, HotState* hot,
                        bool use_slice_result) {
    ChainDepthGuard depth(rt);
    body(rt, ctx, label, hot);
    if (rt.count_dispatches) {
        ++rt.chained_dispatches;
    }
    const u64 length = time_slice_length;
    if (rt.reschedule == 1) {
        if (length != 0) {
            ++rt.slice_counter;
        }
        return false;
    }
    if (length != 0) {
        ++rt.slice_counter;
        if (rt.slice_counter >= length) {
            const bool kept = on_slice_expired(rt, ctx);
            return use_slice_result ? kept : true;
        }
    }
    return true;
}

// Into unit k at label L, for a jal (is_call) or a j / taken branch: through the runtime when chaining is off or the
// unit is turned off, refused at the depth limit, else a direct call of the body.
inline bool enter_unit(Runtime& rt, AllegrexContext& ctx, HotState* hot, u32 k, UnitBody body, std::uint16_t label,
                       u32 target, bool is_call) {
    if (chaining_disabled != 0 || rt.unit_table_enabled == 0) {
        ctx.pc = target;
        return chain_call_unit(rt, ctx, k, hot);
    }
    if (rt.unit_disabled[k] != 0) {
        ctx.pc = target;
        return chain_call(rt, ctx, hot);
    }
    if (rt.chain_depth >= rt.chain_depth_limit) {
        ctx.pc = target;
        return false;
    }
    const bool same_thread = direct_call(rt, ctx, body, label, hot, is_call);
    return is_call && same_thread;
}

// jal T into unit k at label L. False: leave the body; true: the callee returned in the same thread (the caller
// still compares ctx.pc with its return address).
inline bool call_unit(Runtime& rt, AllegrexContext& ctx, HotState* hot, u32 k, UnitBody body, std::uint16_t label,
                      u32 target) {
    return enter_unit(rt, ctx, hot, k, body, label, target, true);
}

// j T (or a taken branch) into unit k at label L; the body returns whatever this gives.
inline bool jump_unit(Runtime& rt, AllegrexContext& ctx, HotState* hot, u32 k, UnitBody body, std::uint16_t label,
                      u32 target) {
    return enter_unit(rt, ctx, hot, k, body, label, target, false);
}

} // namespace abi
} // namespace orvix

#pragma once

// What the units of a program with host hook sites include besides the ABI: the hooks, and the routines of the sites
// that do more than call one hook (the translator writes a call of one of them with the site's registers and
// constants). Guest memory is reached through the unit's view, as a guest load or store of the same width would
// reach it.

#include <cmath>
#include <cstdint>

#include "runtime/current_thread.h"
#include "translation/abi.h"
#include "translation/host_hooks.h"

namespace orvix::abi {

// The id of the record's current candidate: the word at record + ids + stride x (the signed byte at record + index).
inline u32 candidate_id(const HotState& hot, u32 record, u32 index, u32 ids, u32 stride) {
    const u32 i = seb(view_read8(hot, record + index));
    return view_read32(hot, record + ids + stride * i);
}

// Auto-aim is off and the record's candidate is one that auto-aim leaves alone (the site then sets a register to 1).
inline bool aim_disabled_for_candidate(const HotState& hot, u32 record, u32 index, u32 ids, u32 stride) {
    return mox::auto_aim_enabled() == 0 && mox::auto_aim_disabled_for(candidate_id(hot, record, index, ids, stride));
}

// The game's camera blend with the smoothing hook's weight r in place of the guest's own weight: target = r x target,
// value = w x value + target, where w is the guest's 1 - weight (rest) while r is the weight itself, else 1 - r.
inline void camera_blend(float weight, float rest, float& value, float& target) {
    const float r = mox::apply_camera_smoothing(weight);
    target = mul_s(r, target);
    const float w = r == weight ? rest : 1.0f - r;
    value = mul_s(w, value) + target;
}

// A replaced function that reads a button halfword of the input record: the offset comes from the control scheme
// while the current record's flag is set (default_offset otherwise), and a field of 0 then takes the host button
// flag's 0xFF. The result is sign-extended from 16 bits.
template <std::uint32_t (*SchemeOffset)(), std::uint8_t (*HostFlag)()>
inline u32 button_halfword(HotState& hot, u32 record, u32 default_offset) {
    const bool probe = mox::probe_indexed_record_flag(hot);
    u32 offset = default_offset;
    if (probe) {
        mox::stamp_guest_activity();
        offset = SchemeOffset();
    }
    u32 h = view_read16(hot, record + offset);
    if (probe && h == 0) {
        h = HostFlag() != 0 ? 0xFFu : 0u;
    }
    return seh(h);
}

// Holds time slicing off while host code runs a guest function on a context record of its own: a slice that ran out
// inside it would hand that record to the kernel's tick as if it were the live context.
class SliceHold {
public:
    SliceHold() : saved_(time_slice_length) { time_slice_length = 0; }
    ~SliceHold() { time_slice_length = saved_; }
    SliceHold(const SliceHold&) = delete;
    SliceHold& operator=(const SliceHold&) = delete;

private:
    u64 saved_;
};

// Runs the guest function at address on a copy of ctx with a0 = argument and ra = 0. Its v0, or 0 when no function
// is registered there or the call did not return to 0 in the same guest thread (an import call inside it leaves
// before the function has returned).
inline u32 call_on_copy(Runtime& rt, const AllegrexContext& ctx, u32 address, u32 argument) {
    AllegrexContext copy = ctx;
    copy.gpr[reg::a0] = argument;
    copy.gpr[reg::ra] = 0;
    const SliceHold hold;
    const ThreadStamp stamp = capture_thread_stamp();
    if (!call_function_at(rt, address, copy) || copy.pc != 0 || !same_thread(stamp)) {
        return 0;
    }
    return copy.gpr[reg::v0];
}

// Where the aim-target routine finds its values.
struct AimTargetSite {
    u32 index; // record + index: the signed byte that selects the candidate's id
    u32 ids;   // record + ids + id_stride x index: the candidate's id
    u32 id_stride;
    u32 x, z;               // record + x, record + z: the two floats of the distance test
    u32 threshold;          // bits of the float that x x x + z x z must stay below
    u32 function;           // the guest function run on a copy of the context with a0 = the candidate
    u32 slot;               // the byte that selects the aim slot
    u32 slots, slot_stride; // slot table: the two floats a, b at slots + slot_stride x slot
    u32 angle, angle2;      // record + angle, record + angle2: where atan2(-a, b) is stored
};

// The aim-target routine at the place where the guest tests the result (v0) of the call that returned there. With
// auto-aim on, v0 is kept and only auto_aim_enabled is called; otherwise the result is 1 when the candidate is one
// auto-aim leaves alone, close enough, and the guest function accepts it (the angle is then stored twice), else 0.
// ctx must hold every register (the body spills first); it is not changed.
inline u32 aim_target(Runtime& rt, const AllegrexContext& ctx, const HotState& hot, u32 record, u32 candidate, u32 v0,
                      const AimTargetSite& site) {
    if (mox::auto_aim_enabled() != 0) {
        return v0;
    }
    const bool disabled = mox::auto_aim_disabled_for(candidate_id(hot, record, site.index, site.ids, site.id_stride));
    if (!disabled || candidate == 0) {
        mox::set_aim_flags(0);
        return 0;
    }
    const float x = flt(view_read32(hot, record + site.x));
    const float z = flt(view_read32(hot, record + site.z));
    if (!(x * x + z * z < flt(site.threshold))) {
        mox::set_aim_flags(0);
        return 0;
    }
    const u32 r = call_on_copy(rt, ctx, site.function, candidate);
    mox::set_aim_flags(r != 0 ? 1 : 0);
    if (r == 0) {
        return 0;
    }
    const u32 p = site.slots + view_read8(hot, site.slot) * site.slot_stride;
    const float a = flt(view_read32(hot, p));
    const float b = flt(view_read32(hot, p + 4));
    const u32 angle = bits(std::atan2(-a, b));
    view_write32(hot, record + site.angle, angle);
    view_write32(hot, record + site.angle2, angle);
    return 1;
}

} // namespace orvix::abi

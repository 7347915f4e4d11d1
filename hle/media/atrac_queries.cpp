// sceAtrac3plus: the small queries of an id and its loop count.
#include "hle/media/atrac_handlers.h"
#include "hle/media/atrac_support.h"
#include "runtime/runtime.h"

namespace mox {

namespace reg = orvix::reg;
using orvix::AllegrexContext;
using orvix::Runtime;

namespace {

// The outputs of a query, written in argument order, each checked just before it is written.
class QueryOutputs {
public:
    QueryOutputs(Runtime& rt, AllegrexContext& ctx) : rt_(rt), ctx_(ctx) {}

    // Writes value at address (address 0 too); false, with v0 set, when the word is not guest memory.
    bool put(std::uint32_t address, std::uint32_t value) {
        if (!rt_.memory.is_valid_range(address, 4)) {
            ctx_.gpr[reg::v0] = atrac_error_bad_address;
            return false;
        }
        rt_.memory.write32_checked(address, value);
        return true;
    }
    // The same for an output that 0 leaves out.
    bool put_optional(std::uint32_t address, std::uint32_t value) { return address == 0 || put(address, value); }

private:
    Runtime& rt_;
    AllegrexContext& ctx_;
};

// The slot of a0, or nothing with v0 = the bad-id code.
AtracSlot* slot_of(AllegrexContext& ctx) {
    AtracSlot* slot = find_atrac_slot(ctx.gpr[reg::a0]);
    if (slot == nullptr) {
        ctx.gpr[reg::v0] = atrac_error_bad_id;
    }
    return slot;
}

} // namespace

void sceAtracGetRemainFrame(Runtime& rt, AllegrexContext& ctx) {
    const AtracSlot* slot = slot_of(ctx);
    if (slot == nullptr) {
        return;
    }
    const std::uint32_t frames =
        slot->supplied_bytes < slot->file_size ? slot->buffered_bytes / slot->frame_bytes : 0xFFFFFFFF;
    if (QueryOutputs(rt, ctx).put(ctx.gpr[reg::a1], frames)) {
        ctx.gpr[reg::v0] = 0;
    }
}

void sceAtracGetBitrate(Runtime& rt, AllegrexContext& ctx) {
    const AtracSlot* slot = slot_of(ctx);
    if (slot == nullptr) {
        return;
    }
    const std::uint32_t x = std::uint32_t{slot->frame_bytes} * 352800u / 1000u; // wraps as the library's does
    const std::uint32_t kbps = slot->is_atrac3plus ? (x / 2048 + 8) & ~15u : (x + 511) / 1024;
    if (QueryOutputs(rt, ctx).put(ctx.gpr[reg::a1], kbps)) {
        ctx.gpr[reg::v0] = 0;
    }
}

void sceAtracGetSoundSample(Runtime& rt, AllegrexContext& ctx) {
    const AtracSlot* slot = slot_of(ctx);
    if (slot == nullptr) {
        return;
    }
    QueryOutputs out(rt, ctx);
    if (out.put_optional(ctx.gpr[reg::a1], slot->total_samples == 0 ? 0 : slot->total_samples - 1) &&
        out.put_optional(ctx.gpr[reg::a2], static_cast<std::uint32_t>(slot->loop_start)) &&
        out.put_optional(ctx.gpr[reg::a3], static_cast<std::uint32_t>(slot->loop_end))) {
        ctx.gpr[reg::v0] = 0;
    }
}

void sceAtracGetLoopStatus(Runtime& rt, AllegrexContext& ctx) {
    const AtracSlot* slot = slot_of(ctx);
    if (slot == nullptr) {
        return;
    }
    QueryOutputs out(rt, ctx);
    if (out.put_optional(ctx.gpr[reg::a1], static_cast<std::uint32_t>(slot->loop_count)) &&
        out.put_optional(ctx.gpr[reg::a2], slot->loop_start >= 0 ? 1 : 0)) {
        ctx.gpr[reg::v0] = 0;
    }
}

void sceAtracSetLoopNum(Runtime&, AllegrexContext& ctx) {
    AtracSlot* slot = slot_of(ctx);
    if (slot == nullptr) {
        return;
    }
    slot->loop_count = static_cast<std::int32_t>(ctx.gpr[reg::a1]);
    ctx.gpr[reg::v0] = 0;
}

void sceAtracGetInternalErrorInfo(Runtime& rt, AllegrexContext& ctx) {
    const AtracSlot* slot = slot_of(ctx);
    if (slot == nullptr) {
        return;
    }
    if (QueryOutputs(rt, ctx).put_optional(ctx.gpr[reg::a1], slot->internal_error)) {
        ctx.gpr[reg::v0] = 0;
    }
}

} // namespace mox

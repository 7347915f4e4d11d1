// The calls that set up the delay effect and the dry and wet paths.
#include "hle/media/sas_calls.h"
#include "hle/media/sas_checks.h"
#include "hle/media/sas_core.h"

namespace mox {

namespace reg = orvix::reg;

namespace {

// Both parameters are compared as unsigned, so a negative argument fails as a huge value.
constexpr std::uint32_t max_effect_param = 127;
// 4096 is unity for the >> 12 in sas_effect_output, so the effect volumes can only attenuate.
constexpr std::uint32_t max_effect_volume = 4096;

} // namespace

void sceSasRevType(orvix::Runtime&, orvix::AllegrexContext& ctx) {
    SasCore* core = checked_sas_core(ctx);
    if (core == nullptr) {
        return;
    }
    // The signed view lets 0xFFFFFFFF arrive as -1, the type that turns the delay off.
    const auto type = static_cast<std::int32_t>(ctx.gpr[reg::a1]);
    if (type < -1 || type > 8) {
        ctx.gpr[reg::v0] = sas_error_bad_effect_type;
        return;
    }
    // Setting the current type again keeps the echo tail. A real change empties both lines, and
    // sas_effect_output allocates them again, zeroed, when it next runs with a type of 0 or more.
    if (type != core->effect_type) {
        core->effect_type = type;
        core->delay_left.clear();
        core->delay_right.clear();
        core->delay_position = 0;
    }
    ctx.gpr[reg::v0] = 0;
}

void sceSasRevParam(orvix::Runtime&, orvix::AllegrexContext& ctx) {
    SasCore* core = checked_sas_core(ctx);
    if (core == nullptr) {
        return;
    }
    const std::uint32_t delay = ctx.gpr[reg::a1];
    const std::uint32_t feedback = ctx.gpr[reg::a2];
    // Both values are tested before either is stored, so a rejected call leaves the old pair in
    // place. A bad delay is reported ahead of a bad feedback.
    if (delay > max_effect_param) {
        ctx.gpr[reg::v0] = sas_error_bad_effect_delay;
    } else if (feedback > max_effect_param) {
        ctx.gpr[reg::v0] = sas_error_bad_effect_feedback;
    } else {
        core->effect_delay = static_cast<std::int32_t>(delay);
        core->effect_feedback = static_cast<std::int32_t>(feedback);
        ctx.gpr[reg::v0] = 0;
    }
}

void sceSasRevEVOL(orvix::Runtime&, orvix::AllegrexContext& ctx) {
    SasCore* core = checked_sas_core(ctx);
    if (core == nullptr) {
        return;
    }
    const std::uint32_t left = ctx.gpr[reg::a1];
    const std::uint32_t right = ctx.gpr[reg::a2];
    if (left > max_effect_volume || right > max_effect_volume) {
        ctx.gpr[reg::v0] = sas_error_bad_effect_volume;
        return;
    }
    core->effect_volume_left = static_cast<std::int32_t>(left);
    core->effect_volume_right = static_cast<std::int32_t>(right);
    ctx.gpr[reg::v0] = 0;
}

void sceSasRevVON(orvix::Runtime&, orvix::AllegrexContext& ctx) {
    SasCore* core = checked_sas_core(ctx);
    if (core == nullptr) {
        return;
    }
    // Any nonzero argument switches a path on. While wet is off, sas_mix_output skips the effect,
    // so the delay line stands still.
    core->dry_on = ctx.gpr[reg::a1] != 0;
    core->wet_on = ctx.gpr[reg::a2] != 0;
    ctx.gpr[reg::v0] = 0;
}

} // namespace mox

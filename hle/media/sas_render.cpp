// The two render calls: one grain of the mixer into guest memory, interleaved or in four planes, or mixed into what
// the buffer holds.
#include "hle/media/sas_render.h"

#include "hle/media/sas_calls.h"
#include "hle/media/sas_checks.h"
#include "runtime/runtime.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace mox {

namespace reg = orvix::reg;

namespace {

// Both the highest mix volume accepted and, with the >> 12 in sas_mix_output, a factor of exactly
// 1.
constexpr std::uint32_t mix_unity = 4096;

// The accumulators of one host thread, kept with their storage from call to call.
struct SasScratch {
    std::vector<std::int32_t> dry, wet, effect_out;
    std::vector<std::int32_t> planar_dry, planar_wet;
};

SasScratch& scratch() {
    // Each thread gets its own buffers, so renders on different threads do not share them. A
    // second render on the same thread overwrites the first one's contents.
    thread_local SasScratch s;
    return s;
}

// The argument is 64 bits wide because dry, wet and mixed-in samples together can exceed 32 bits.
std::int16_t clip16(std::int64_t v) { return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -32768, 32767)); }

// The 16-bit samples of a guest range that is known to be valid: straight through its host view when it has one and
// no write is watched, else through the checked accessors.
class GuestSamples {
public:
    // The path is chosen once, at construction. With a write watch set, the host pointer stays
    // null so that every store goes through the checked accessor. The caller must have validated
    // the whole range first.
    GuestSamples(orvix::GuestMemory& memory, std::uint32_t address, std::uint64_t bytes)
        : memory_(memory), address_(address),
          direct_(memory.write_watch ? nullptr : memory.host_pointer(address, bytes)) {}

    std::int16_t read(std::uint32_t at) const {
        if (direct_ != nullptr) {
            std::int16_t v;
            // memcpy avoids a misaligned or wrongly typed access through the byte pointer.
            std::memcpy(&v, direct_ + at, sizeof v);
            return v;
        }
        return static_cast<std::int16_t>(memory_.read16(address_ + at));
    }
    void write(std::uint32_t at, std::int16_t v) {
        if (direct_ != nullptr) {
            std::memcpy(direct_ + at, &v, sizeof v);
            return;
        }
        memory_.write16_checked(address_ + at, static_cast<std::uint16_t>(v));
    }

private:
    orvix::GuestMemory& memory_;
    std::uint32_t address_;
    std::uint8_t* direct_;
};

} // namespace

void sas_mix_output(orvix::GuestMemory& memory, SasCore& core, std::uint32_t address, std::uint32_t count,
                    bool with_mix, std::uint32_t mix_left, std::uint32_t mix_right) {
    SasScratch& s = scratch();
    // The voices must run first: this fills the wet sum the effect reads, and it advances them
    // even when both paths are switched off.
    mix_sas_voices(memory, core, count, s.dry, s.wet);
    if (core.wet_on) {
        // The effect writes to its own buffer, leaving the wet sum as the voices made it.
        s.effect_out.assign(std::size_t{2} * count, 0);
        sas_effect_output(core, count, s.wet.data(), s.effect_out.data());
    }
    GuestSamples out(memory, address, std::uint64_t{count} * 4);
    for (std::uint32_t i = 0; i < count; ++i) {
        std::int64_t left = core.dry_on ? s.dry[2 * i] : 0;
        std::int64_t right = core.dry_on ? s.dry[2 * i + 1] : 0;
        if (core.wet_on) {
            left += s.effect_out[2 * i];
            right += s.effect_out[2 * i + 1];
        }
        if (with_mix) {
            // The old samples are read before the writes below replace them at the same offsets.
            const std::int64_t old_left = out.read(4 * i);
            const std::int64_t old_right = out.read(4 * i + 2);
            // An old sample of 1000 at mix volume 2048 adds 500. The product is signed 64-bit, so
            // negative samples keep their sign.
            left += (old_left * mix_left) >> 12;
            right += (old_right * mix_right) >> 12;
        }
        // Clipping waits for the full sum: dry 40000 with wet -10000 gives 30000, where clipping
        // dry first would give 22767.
        out.write(4 * i, clip16(left));
        out.write(4 * i + 2, clip16(right));
    }
}

void sas_planar_output(orvix::GuestMemory& memory, SasCore& core, std::uint32_t address) {
    SasScratch& s = scratch();
    const std::uint32_t grain = core.grain;
    // The voices advance by one grain as in the interleaved render, but the delay line is not
    // touched.
    mix_sas_voices(memory, core, grain, s.planar_dry, s.planar_wet);
    GuestSamples out(memory, address, std::uint64_t{grain} * 8);
    // The size of one plane in bytes. A grain of 256 gives 512, with planes at 0, 512, 1024 and
    // 1536, filling the 2048 bytes declared above.
    const std::uint32_t plane = 2 * grain;
    for (std::uint32_t i = 0; i < grain; ++i) {
        out.write(2 * i, clip16(s.planar_dry[2 * i]));
        out.write(plane + 2 * i, clip16(s.planar_dry[2 * i + 1]));
        out.write(2 * plane + 2 * i, clip16(s.planar_wet[2 * i]));
        out.write(3 * plane + 2 * i, clip16(s.planar_wet[2 * i + 1]));
    }
}

void sas_log_call(const char* name, std::uint64_t n) {
    // The caller increments its counter first, so n starts at 1.
    if (!sas_diag_enabled() || (n >= 9 && n % 256 != 0)) {
        return;
    }
    const SasCore& core = sas_core();
    // Logging comes before the render, so this counts the voices going into the grain, not those
    // still alive after it.
    const auto voices =
        std::count_if(core.voices.begin(), core.voices.end(), [](const SasVoice& v) { return v.playing && !v.paused; });
    std::fprintf(stderr, "[sas] %s call=%llu voices=%d dry=%d wet=%d effect_type=%d grain=%u\n", name,
                 static_cast<unsigned long long>(n), static_cast<int>(voices), core.dry_on ? 1 : 0, core.wet_on ? 1 : 0,
                 core.effect_type, core.grain);
}

void sceSasCore(orvix::Runtime& rt, orvix::AllegrexContext& ctx) {
    SasCore* core = checked_sas_core(ctx);
    if (core == nullptr) {
        return;
    }
    const std::uint32_t buffer = ctx.gpr[reg::a1];
    // Planar output holds four 16-bit samples per frame and interleaved output two, hence 8 or 4
    // bytes in the range check.
    const bool planar = core->output_mode == 1;
    // Testing the buffer before rendering means a failed call advances no voice and is not
    // counted.
    if (!rt.memory.is_valid_range(buffer, std::uint64_t{core->grain} * (planar ? 8 : 4))) {
        ctx.gpr[reg::v0] = sas_error_bad_size;
        return;
    }
    sas_log_call("core", ++sas_call_counts().core_calls);
    if (planar) {
        sas_planar_output(rt.memory, *core, buffer);
    } else {
        // With mixing off, the two unity volumes are not used.
        sas_mix_output(rt.memory, *core, buffer, core->grain, false, mix_unity, mix_unity);
    }
    ctx.gpr[reg::v0] = 0;
}

void sceSasCoreWithMix(orvix::Runtime& rt, orvix::AllegrexContext& ctx) {
    SasCore* core = checked_sas_core(ctx);
    if (core == nullptr) {
        return;
    }
    const std::uint32_t buffer = ctx.gpr[reg::a1];
    const std::uint32_t left = ctx.gpr[reg::a2];
    const std::uint32_t right = ctx.gpr[reg::a3];
    // The order of the tests decides which error a call with several bad arguments gets: planar
    // mode, then buffer, then volumes. Nothing is counted or rendered until all have passed.
    if (core->output_mode == 1) {
        ctx.gpr[reg::v0] = sas_error_mix_in_planar_mode;
    } else if (!rt.memory.is_valid_range(buffer, std::uint64_t{core->grain} * 4)) {
        ctx.gpr[reg::v0] = sas_error_bad_size;
    } else if (left > mix_unity || right > mix_unity) {
        ctx.gpr[reg::v0] = sas_error_bad_volume;
    } else {
        sas_log_call("core-with-mix", ++sas_call_counts().core_with_mix_calls);
        sas_mix_output(rt.memory, *core, buffer, core->grain, true, left, right);
        ctx.gpr[reg::v0] = 0;
    }
}

} // namespace mox

// sceSasInit and the calls that set up, key and query the voices.
#include "hle/media/sas_calls.h"
#include "hle/media/sas_checks.h"
#include "hle/media/sas_core.h"
#include "runtime/runtime.h"

#include <algorithm>
#include <cstdio>

namespace mox {

namespace reg = orvix::reg;

namespace {

// Serves as both the required alignment and the number of bytes checked and cleared.
constexpr std::uint32_t core_block_bytes = 64;
constexpr std::uint32_t max_pitch = 0x4000;
constexpr std::uint32_t max_noise_freq = 63;
constexpr std::uint32_t sas_sample_rate = 44100;

// The four envelope phases a flags word selects, with the registers of their values.
constexpr unsigned phase_registers[4] = {reg::a3, reg::t0, reg::t1, reg::t2};

// The register is read as signed, so 0xFFFFFFFF is -1 and passes; negative volumes invert the
// sample.
bool in_volume_range(std::uint32_t value) {
    const auto v = static_cast<std::int32_t>(value);
    return v >= -sas_unity_volume && v <= sas_unity_volume;
}

// Attack takes the even modes, decay and release the odd ones, and sustain any from 0 to 5. The
// modes sceSasSetSimpleADSR writes directly stay within these sets.
bool allowed_curve_mode(unsigned phase, std::uint32_t mode) {
    switch (phase) {
    case env_attack: return mode == 0 || mode == 2 || mode == 4;
    case env_sustain: return mode <= 5;
    default: return mode == 1 || mode == 3 || mode == 5; // decay and release
    }
}

// The order attack, decay, sustain, release must match the flag bits and phase_registers. A phase
// above 3 would read past the array.
std::int32_t* phase_rate(SasVoice& v, unsigned phase) {
    std::int32_t* rates[4] = {&v.attack_rate, &v.decay_rate, &v.sustain_rate, &v.release_rate};
    return rates[phase];
}

// Uses the same order as phase_rate, so either can be passed as the field of set_selected_phases.
std::int32_t* phase_mode(SasVoice& v, unsigned phase) {
    std::int32_t* modes[4] = {&v.attack_mode, &v.decay_mode, &v.sustain_mode, &v.release_mode};
    return modes[phase];
}

// Stores the values of the phases the flags word in a2 selects into `field` of each, once every one of them passes
// `valid` (else the call gives `error` and stores nothing); a selected phase marks the envelope as set.
template <typename Valid>
void set_selected_phases(orvix::AllegrexContext& ctx, SasVoice& v, std::uint32_t value_mask, Valid valid,
                         std::int32_t* (*field)(SasVoice&, unsigned), std::uint32_t error) {
    // Bit n selects phase n: flags 5 take attack from a3 and sustain from t1, and ignore t0 and
    // t2.
    const std::uint32_t flags = ctx.gpr[reg::a2];
    const auto selected = [flags](unsigned phase) { return (flags >> phase & 1) != 0; };
    // The first pass only validates, so one bad value leaves all four phases as they were.
    for (unsigned phase = 0; phase < 4; ++phase) {
        if (selected(phase) && !valid(phase, ctx.gpr[phase_registers[phase]] & value_mask)) {
            ctx.gpr[reg::v0] = error;
            return;
        }
    }
    for (unsigned phase = 0; phase < 4; ++phase) {
        if (selected(phase)) {
            *field(v, phase) = static_cast<std::int32_t>(ctx.gpr[phase_registers[phase]] & value_mask);
        }
    }
    // With none of the low four bits set, the call succeeds but does not mark the envelope.
    if ((flags & 0xF) != 0) {
        v.envelope_set = true;
    }
    ctx.gpr[reg::v0] = 0;
}

// A rate of the packed form: ((7 - (x AND 3)) << base) >> (x >> 2), at least 1.
std::int32_t packed_rate(std::uint32_t x, unsigned base) {
    // Every four steps of x halve the rate. With base 26, x = 0 gives 7 << 26 and x = 5 gives (6
    // << 26) >> 1. At x = 126 the shift leaves 0, which is raised to 1.
    return static_cast<std::int32_t>(std::max<std::uint32_t>(1, ((7 - (x & 3)) << base) >> (x >> 2)));
}

} // namespace

void sceSasInit(orvix::Runtime& rt, orvix::AllegrexContext& ctx) {
    const std::uint32_t address = ctx.gpr[reg::a0];
    const std::uint32_t grain = ctx.gpr[reg::a1];
    const std::uint32_t max_voices = ctx.gpr[reg::a2];
    const std::uint32_t output_mode = ctx.gpr[reg::a3];
    std::uint32_t& v0 = ctx.gpr[reg::v0];
    // The checks run from here to the sample rate, and the first failure sets the error, so a
    // rejected call leaves the current mixer state as it was.
    if (address % core_block_bytes != 0 || !rt.memory.is_valid_range(address, core_block_bytes)) {
        v0 = sas_error_bad_core_address;
    } else if (max_voices < 1 || max_voices > sas_voice_count) {
        v0 = sas_error_bad_voice_count;
    } else if (grain < 64 || grain > 2048 || grain % 32 != 0) {
        v0 = sas_error_bad_grain;
    } else if (output_mode > 1) {
        v0 = sas_error_bad_output_mode;
    } else if (ctx.gpr[reg::t0] != sas_sample_rate) {
        v0 = sas_error_bad_sample_rate;
    } else {
        // The reset must come before the fields are set, or it would wipe them.
        reset_sas_core();
        SasCore& core = sas_core();
        core.initialized = true;
        core.core_address = address;
        core.grain = grain;
        core.output_mode = output_mode;
        rt.memory.zero(address, core_block_bytes);
        v0 = 0;
    }
}

void sceSasSetVoice(orvix::Runtime& rt, orvix::AllegrexContext& ctx) {
    SasVoice* v = checked_sas_voice(ctx);
    if (v == nullptr) {
        return;
    }
    const std::uint32_t address = ctx.gpr[reg::a2];
    const std::uint32_t size = ctx.gpr[reg::a3];
    const std::uint32_t loop = ctx.gpr[reg::t0];
    // Whole blocks only, so the decoder never meets a partial one at the end of the data.
    if (size == 0 || size % vag_block_bytes != 0) {
        ctx.gpr[reg::v0] = sas_error_bad_size;
        return;
    }
    if (loop > 1) {
        ctx.gpr[reg::v0] = sas_error_bad_loop_mode;
        return;
    }
    // Success is set ahead of the range test so that an unreadable address returns 0 while the
    // voice keeps its old source.
    ctx.gpr[reg::v0] = 0;
    // 0x80000000 passes the multiple-of-block test but becomes 0 here. It skips the range check,
    // and the decoder then finds no data.
    const std::int32_t bytes = std::max(static_cast<std::int32_t>(size), 0); // a negative size counts as none
    if (bytes > 0 && !rt.memory.is_valid_range(address, static_cast<std::uint32_t>(bytes))) {
        return; // ignored
    }
    v->type = sas_vag;
    v->vag_address = address;
    v->vag_size = bytes;
    v->loop = loop != 0;
    // Done after the new source is stored, so that decoding starts afresh on it.
    reset_sas_decoder(*v);
    // A voice that is keyed on but silent, because it had no source or ran out of data, starts
    // again without another key-on. Its envelope is not restarted.
    if (v->key_on) {
        v->playing = true;
    }
}

void sceSasSetNoise(orvix::Runtime&, orvix::AllegrexContext& ctx) {
    SasVoice* v = checked_sas_voice(ctx);
    if (v == nullptr) {
        return;
    }
    const std::uint32_t freq = ctx.gpr[reg::a2];
    // The unsigned comparison also rejects negative values.
    if (freq > max_noise_freq) {
        ctx.gpr[reg::v0] = sas_error_bad_noise_freq;
        return;
    }
    v->type = sas_noise;
    v->noise_freq = static_cast<std::int32_t>(freq);
    reset_sas_decoder(*v);
    // As with VAG data, a voice already keyed on starts sounding at once.
    if (v->key_on) {
        v->playing = true;
    }
    ctx.gpr[reg::v0] = 0;
}

void sceSasSetPitch(orvix::Runtime&, orvix::AllegrexContext& ctx) {
    SasVoice* v = checked_sas_voice(ctx);
    if (v == nullptr) {
        return;
    }
    const std::uint32_t pitch = ctx.gpr[reg::a2];
    // A rejected pitch leaves the previous one in use, and a negative one fails as a large
    // unsigned value.
    if (pitch > max_pitch) {
        ctx.gpr[reg::v0] = sas_error_bad_pitch;
        return;
    }
    v->pitch = static_cast<std::int32_t>(pitch);
    ctx.gpr[reg::v0] = 0;
}

void sceSasSetVolume(orvix::Runtime&, orvix::AllegrexContext& ctx) {
    SasVoice* v = checked_sas_voice(ctx);
    if (v == nullptr) {
        return;
    }
    const std::uint32_t values[4] = {ctx.gpr[reg::a2], ctx.gpr[reg::a3], ctx.gpr[reg::t0], ctx.gpr[reg::t1]};
    // All four are tested before any is stored, so a bad one cannot leave the channels half
    // updated.
    if (!std::all_of(std::begin(values), std::end(values), in_volume_range)) {
        ctx.gpr[reg::v0] = sas_error_bad_volume;
        return;
    }
    // The first pair scales the voice into the dry sum and the second into the wet sum, as
    // mix_voice applies them.
    v->volume_left = static_cast<std::int32_t>(values[0]);
    v->volume_right = static_cast<std::int32_t>(values[1]);
    v->effect_left = static_cast<std::int32_t>(values[2]);
    v->effect_right = static_cast<std::int32_t>(values[3]);
    if (sas_diag_enabled() && (v->effect_left != 0 || v->effect_right != 0)) {
        std::fprintf(stderr, "[sas] volume voice=%u dry=%d,%d effect=%d,%d\n", ctx.gpr[reg::a1], v->volume_left,
                     v->volume_right, v->effect_left, v->effect_right);
    }
    ctx.gpr[reg::v0] = 0;
}

void sceSasSetADSR(orvix::Runtime&, orvix::AllegrexContext& ctx) {
    if (SasVoice* v = checked_sas_voice(ctx)) {
        const auto non_negative = [](unsigned, std::uint32_t rate) { return static_cast<std::int32_t>(rate) >= 0; };
        // The full mask keeps the sign bit, so that the check can see and refuse a negative rate.
        set_selected_phases(ctx, *v, 0xFFFFFFFF, non_negative, phase_rate, sas_error_bad_adsr_rate);
    }
}

void sceSasSetADSRmode(orvix::Runtime&, orvix::AllegrexContext& ctx) {
    if (SasVoice* v = checked_sas_voice(ctx)) {
        // The mask drops the top bit before checking and storing, so 0x80000002 counts as mode 2.
        set_selected_phases(ctx, *v, 0x7FFFFFFF, allowed_curve_mode, phase_mode, sas_error_bad_adsr_mode);
    }
}

void sceSasSetSL(orvix::Runtime&, orvix::AllegrexContext& ctx) {
    SasVoice* v = checked_sas_voice(ctx);
    if (v == nullptr) {
        return;
    }
    // Any value is accepted, with no range check. Setting the level alone is enough to mark the
    // envelope as set, which gives the next key-on a start delay.
    v->sustain_level = static_cast<std::int32_t>(ctx.gpr[reg::a2]);
    v->envelope_set = true;
    ctx.gpr[reg::v0] = 0;
}

void sceSasSetSimpleADSR(orvix::Runtime&, orvix::AllegrexContext& ctx) {
    SasVoice* v = checked_sas_voice(ctx);
    if (v == nullptr) {
        return;
    }
    // Bit 13 of the second word is refused before anything is stored, so the old envelope
    // survives.
    if ((ctx.gpr[reg::a3] & 0x2000) != 0) {
        ctx.gpr[reg::v0] = sas_error_bad_adsr_mode;
        return;
    }
    const std::uint32_t w1 = ctx.gpr[reg::a2] & 0xFFFF;
    const std::uint32_t w2 = ctx.gpr[reg::a3] & 0xFFFF;

    // Bit 15 picks between the two attack curves.
    v->attack_mode = (w1 & 0x8000) != 0 ? 2 : 0;
    const std::uint32_t a = w1 >> 8 & 0x7F;
    // 127 is the only code for a rate of 0, since packed_rate never goes below 1.
    v->attack_rate = a == 127 ? 0 : packed_rate(a, 26);
    const std::uint32_t d = w1 >> 4 & 0xF;
    // Code 4 gives 0x08000000. Code 0 would give 0x80000000, which does not fit a signed 32-bit
    // value, so the largest one stands in.
    v->decay_rate = d == 0 ? 0x7FFFFFFF : static_cast<std::int32_t>(0x80000000u >> d);
    v->decay_mode = 3;
    // Sixteen even steps: 0 gives 0x04000000 and 15 gives 0x40000000, the full-scale height in the
    // mixer.
    v->sustain_level = static_cast<std::int32_t>(((w1 & 0xF) + 1) << 26);

    // The top two bits give modes 0 to 3.
    v->sustain_mode = static_cast<std::int32_t>(w2 >> 14);
    const std::uint32_t s = w2 >> 6 & 0x7F;
    // Mode 3 uses a base two bits lower, so the same code gives a quarter of the rate, apart from
    // the minimum of 1.
    v->sustain_rate = s == 127 ? 0 : packed_rate(s, v->sustain_mode == 3 ? 24 : 26);
    const bool exponential_release = (w2 & 0x20) != 0;
    v->release_mode = exponential_release ? 3 : 1;
    const std::uint32_t r = w2 & 0x1F;
    // Code 31 means rate 0 for both release curves.
    if (r == 31) {
        v->release_rate = 0;
    } else if (exponential_release) {
        v->release_rate = r == 0 ? 0x7FFFFFFF : static_cast<std::int32_t>(0x80000000u >> r);
    } else {
        // Code 28 already shifts down to 1 and 29 would reach 0, so it is held at 1. Code 30
        // breaks the sequence with 0x40000000, as large as the full-scale height.
        v->release_rate = r == 30 ? 0x40000000 : r == 29 ? 1 : static_cast<std::int32_t>(0x10000000u >> r);
    }
    v->envelope_set = true;
    ctx.gpr[reg::v0] = 0;
}

void sceSasSetKeyOn(orvix::Runtime&, orvix::AllegrexContext& ctx) {
    SasVoice* v = checked_sas_voice(ctx);
    if (v == nullptr) {
        return;
    }
    // A voice must be keyed off before it can be keyed on again, and a paused one is refused
    // either way.
    if (v->paused || v->key_on) {
        ctx.gpr[reg::v0] = sas_error_bad_key_state;
        return;
    }
    // Rewinds the source, so each key-on plays from the beginning.
    reset_sas_decoder(*v);
    v->key_on = true;
    // Without a source the key is still recorded as on, and sceSasSetVoice or sceSasSetNoise then
    // starts the voice.
    v->playing = v->type != sas_no_source;
    v->height = 0;
    v->env_phase = env_attack;
    // The delay applies only once some envelope call has been made: 33 for VAG data, 32 otherwise,
    // and 0 with no envelope set.
    v->start_delay = v->envelope_set ? (v->type == sas_vag ? 33 : 32) : 0;
    if (sas_diag_enabled()) {
        std::fprintf(stderr, "[sas] keyon voice=%u type=%u pitch=%d loop=%d\n", ctx.gpr[reg::a1],
                     static_cast<unsigned>(v->type), v->pitch, v->loop ? 1 : 0);
    }
    ctx.gpr[reg::v0] = 0;
}

void sceSasSetKeyOff(orvix::Runtime&, orvix::AllegrexContext& ctx) {
    SasVoice* v = checked_sas_voice(ctx);
    if (v == nullptr) {
        return;
    }
    if (v->paused || !v->key_on) {
        ctx.gpr[reg::v0] = sas_error_bad_key_state;
        return;
    }
    // The playing flag stays as it is, so the voice can sound through its release. Clearing key_on
    // also means that a new source set now will not start it.
    v->key_on = false;
    v->env_phase = env_release;
    if (sas_diag_enabled()) {
        std::fprintf(stderr, "[sas] keyoff voice=%u loop=%d release_mode=%d release_rate=%d height=%u\n",
                     ctx.gpr[reg::a1], v->loop ? 1 : 0, v->release_mode, v->release_rate, v->height);
    }
    ctx.gpr[reg::v0] = 0;
}

void sceSasSetPause(orvix::Runtime&, orvix::AllegrexContext& ctx) {
    SasCore* core = checked_sas_core(ctx);
    if (core == nullptr) {
        return;
    }
    // Bit n stands for voice n, and one pause value applies to all selected voices: mask 5 changes
    // voices 0 and 2 and leaves the others alone.
    const std::uint32_t mask = ctx.gpr[reg::a1];
    const bool pause = ctx.gpr[reg::a2] != 0;
    for (std::uint32_t n = 0; n < sas_voice_count; ++n) {
        if ((mask >> n & 1) != 0) {
            core->voices[n].paused = pause;
        }
    }
    ctx.gpr[reg::v0] = 0;
}

void sceSasGetPauseFlag(orvix::Runtime&, orvix::AllegrexContext& ctx) {
    if (const SasCore* core = checked_sas_core(ctx)) {
        std::uint32_t mask = 0;
        for (std::uint32_t n = 0; n < sas_voice_count; ++n) {
            // Uses the same bit order as the mask of sceSasSetPause, so the result can be passed
            // back to it.
            mask |= (core->voices[n].paused ? 1u : 0u) << n;
        }
        ctx.gpr[reg::v0] = mask;
    }
}

void sceSasGetEndFlag(orvix::Runtime&, orvix::AllegrexContext& ctx) {
    if (const SasCore* core = checked_sas_core(ctx)) {
        std::uint32_t mask = 0;
        for (std::uint32_t n = 0; n < sas_voice_count; ++n) {
            // A set bit means not playing, so a voice that was never started also reads as ended.
            // Pausing does not clear the playing flag, so a paused voice can still read as active.
            mask |= (core->voices[n].playing ? 0u : 1u) << n;
        }
        ctx.gpr[reg::v0] = mask;
    }
}

void sceSasGetEnvelopeHeight(orvix::Runtime&, orvix::AllegrexContext& ctx) {
    if (const SasVoice* v = checked_sas_voice(ctx)) {
        // This is the height the last render left, or 0 right after a key-on. When the voice check
        // fails, v0 is not written here.
        ctx.gpr[reg::v0] = v->height;
    }
}

} // namespace mox

#pragma once

// One output sample of one voice: its envelope step and its source sample (noise, or VAG data at its pitch). Inline:
// the mixer runs these per voice and sample.

#include "hle/media/sas_core.h"
#include "hle/media/sas_render.h"

#include <algorithm>
#include <cstdint>

namespace mox {

namespace sas_detail {

constexpr std::int64_t full = sas_full_height;

inline void stop_voice(SasVoice& v) {
    v.playing = false;
    v.height = 0;
}

// The height after one step of curve mode from height h at rate (negative rates count as 0).
inline std::int64_t envelope_curve(std::int64_t h, std::int32_t rate, std::int32_t mode) {
    const std::int64_t r = std::max(rate, 0);
    switch (mode) {
    case 0: return h + r;                                 // linear increase
    case 1: return h - r;                                 // linear decrease
    case 2: return h < 0x30000001 ? h + r : h + (r >> 2); // bent increase
    case 3:                                               // exponential decrease
        return h + (((full - h) * r) >> 32) - static_cast<std::int64_t>(static_cast<std::uint32_t>(r + 3) >> 2);
    case 4: return h + (((full - h) * r) >> 32) + 0x4000; // exponential increase
    case 5: return r;                                     // direct
    default: return h;
    }
}

// The envelope set by the ADSR calls.
inline bool adsr_step(SasVoice& v, std::uint32_t& h) {
    if (v.start_delay > 0) {
        --v.start_delay;
        v.height = 0;
        h = 0;
        return true;
    }
    if (!v.key_on) {
        if (v.env_phase == env_off) {
            stop_voice(v);
            return false;
        }
        v.env_phase = env_release;
    }
    const std::int64_t height = v.height;
    std::int64_t next = height;
    switch (v.env_phase) {
    case env_attack: {
        const std::int64_t s = envelope_curve(height, v.attack_rate, v.attack_mode);
        if (static_cast<std::uint64_t>(s) < static_cast<std::uint64_t>(full)) {
            next = s;
        } else {
            v.env_phase = env_decay;
            next = full;
        }
        break;
    }
    case env_decay: {
        const std::int64_t s = envelope_curve(height, v.decay_rate, v.decay_mode);
        if (s > v.sustain_level) {
            next = std::clamp<std::int64_t>(s, 0, full);
        } else {
            v.env_phase = env_sustain;
            next = std::clamp<std::int64_t>(v.sustain_level, 0, full);
        }
        break;
    }
    case env_sustain: {
        const std::int64_t s = envelope_curve(height, v.sustain_rate, v.sustain_mode);
        if (s > 0) {
            next = std::min(s, full);
        } else {
            v.env_phase = env_release; // still playing: the release runs from 0 at the next sample
            next = 0;
        }
        break;
    }
    case env_release: {
        const std::int64_t s = envelope_curve(height, v.release_rate, v.release_mode);
        if (s <= 0) {
            v.env_phase = env_off;
            stop_voice(v);
            return false;
        }
        next = std::min(s, full);
        break;
    }
    case env_off: stop_voice(v); return false;
    default: next = std::min(height, full); break;
    }
    v.height = static_cast<std::uint32_t>(next);
    h = v.height;
    return true;
}

// The built-in envelope of a voice without ADSR settings: an 8-sample attack, a release of at most 32 samples.
inline bool simple_step(SasVoice& v, std::uint32_t& h) {
    if (v.key_on) {
        if (v.height <= sas_full_height - 1) {
            v.height = std::min(v.height + 0x8000000u, sas_full_height);
        }
    } else if (v.height <= 0x2000000u) {
        v.env_phase = env_off;
        stop_voice(v);
        return false;
    } else {
        v.height -= 0x2000000u;
    }
    h = v.height;
    return true;
}

} // namespace sas_detail

// The voice's envelope for one sample: false when the voice stops here (nothing is mixed for it), else its height
// in h (0: nothing is generated or consumed for this sample).
inline bool sas_envelope_step(SasVoice& v, std::uint32_t& h) {
    return v.envelope_set ? sas_detail::adsr_step(v, h) : sas_detail::simple_step(v, h);
}

// One step of the noise shift register: bits 0, 1, 21 and 31 fed back into bit 31.
inline std::uint32_t noise_lfsr_step(std::uint32_t old) {
    const std::uint32_t feedback = (old ^ old >> 1 ^ old >> 21 ^ old >> 31) & 1;
    return old >> 1 | feedback << 31;
}

// The noise voice's sample: the clock advances by noise_freq + 1 of 64 per sample, and the level is drawn again
// each time it wraps.
inline std::int32_t sas_noise_sample(SasVoice& v) {
    v.noise_counter += static_cast<std::uint32_t>(v.noise_freq) + 1;
    if (v.noise_counter > 63) {
        do {
            v.noise_counter -= 64;
            v.noise_lfsr = noise_lfsr_step(v.noise_lfsr);
        } while (v.noise_counter > 63);
        v.noise_level = (v.noise_lfsr & 1) != 0 ? 0x3000 : -0x3000;
    }
    return v.noise_level;
}

// The VAG voice's sample, interpolated between two decoded samples at the pitch phase; the voice stops (key off, no
// height) once its data runs out.
inline std::int32_t sas_vag_sample(const orvix::GuestMemory& memory, SasVoice& v) {
    const auto exhausted = [&v] {
        v.key_on = false;
        sas_detail::stop_voice(v);
    };
    if (!v.cur_valid) {
        if (!decode_vag_block(memory, v, v.cur_sample)) {
            exhausted();
            return 0;
        }
        v.cur_valid = true;
    }
    if (!v.next_valid) {
        v.next_valid = decode_vag_block(memory, v, v.next_sample);
    }
    bool has_next = v.next_valid;
    const std::int32_t cur = v.cur_sample;
    const std::int32_t step = has_next ? v.next_sample - cur : 0;
    const std::int32_t d = cur + step * static_cast<std::int32_t>(v.pitch_phase) / 4096;
    v.pitch_phase += static_cast<std::uint32_t>(std::max(v.pitch, 0));
    while (v.pitch_phase >= 4096 && v.playing) {
        v.pitch_phase -= 4096;
        if (!has_next) {
            exhausted();
        } else {
            v.cur_sample = v.next_sample;
            v.cur_valid = true;
            has_next = decode_vag_block(memory, v, v.next_sample);
            v.next_valid = has_next;
        }
    }
    return d;
}

} // namespace mox

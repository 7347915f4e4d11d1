#pragma once

// The sceSasCore voice mixer's state: 32 voices, each playing a VAG ADPCM sample from guest memory or a noise
// generator under an ADSR envelope, and a delay effect on the summed effect sends. One process-wide object, changed
// only by the sceSasCore handlers on the main thread.

#include <array>
#include <cstdint>
#include <vector>

namespace mox {

inline constexpr std::uint32_t sas_voice_count = 32;
inline constexpr std::uint32_t vag_block_bytes = 16;
inline constexpr std::uint32_t vag_block_samples = 28;
inline constexpr std::uint32_t sas_full_height = 0x40000000; // envelope height of unity
inline constexpr std::int32_t sas_unity_volume = 4096;
inline constexpr std::uint32_t sas_delay_entries = 16384;
inline constexpr std::uint32_t noise_lfsr_seed = 0x13579BDF;

enum SasVoiceType : std::uint8_t { sas_no_source = 0, sas_vag = 1, sas_noise = 2 };
enum SasEnvPhase : std::uint8_t { env_attack = 0, env_decay = 1, env_sustain = 2, env_release = 3, env_off = 4 };

struct SasVoice {
    std::uint8_t type = sas_no_source;
    std::uint32_t vag_address = 0;
    std::int32_t vag_size = 0; // bytes
    bool loop = false;
    std::int32_t noise_freq = 0;                    // 0 to 63
    std::int32_t pitch = 4096;                      // 4,096 plays one data sample per output sample
    std::int32_t volume_left = 0, volume_right = 0; // dry, 4,096 is unity
    std::int32_t effect_left = 0, effect_right = 0; // effect sends
    std::int32_t attack_rate = 0, decay_rate = 0, sustain_rate = 0, release_rate = 0;
    std::int32_t attack_mode = 0;
    std::int32_t decay_mode = 1, sustain_mode = 1, release_mode = 1;
    std::int32_t sustain_level = 0;
    bool envelope_set = false; // without it the built-in envelope runs
    std::uint8_t env_phase = env_off;
    std::uint32_t start_delay = 0; // silent samples left after key on
    bool key_on = false;
    bool playing = false; // the end flag is its negation
    bool paused = false;
    std::uint32_t height = 0; // envelope height, 0 to sas_full_height

    // The VAG decoder, the pitch interpolation and the noise generator.
    std::int32_t block_offset = 0; // byte offset of the next block to decode
    std::int32_t hist1 = 0, hist2 = 0;
    std::array<std::int16_t, vag_block_samples> block_samples{};
    std::uint32_t block_index = vag_block_samples; // next of block_samples; vag_block_samples: none left
    std::int32_t loop_offset = 0;                  // the block that carried the loop-start flag
    bool loop_known = false;
    bool at_end = false;
    std::int16_t cur_sample = 0, next_sample = 0;
    bool cur_valid = false, next_valid = false;
    std::uint32_t pitch_phase = 0; // 0 to 4,095 between cur_sample and next_sample
    std::uint32_t noise_lfsr = noise_lfsr_seed;
    std::uint32_t noise_counter = 0;
    std::int16_t noise_level = 0;
};

struct SasCore {
    bool initialized = false;
    std::uint32_t core_address = 0; // the guest's core block: every call passes it
    std::uint32_t grain = 0;        // stereo frames per render call
    std::uint32_t output_mode = 0;  // 0 interleaved stereo, 1 four planes
    std::array<SasVoice, sas_voice_count> voices{};
    std::int32_t effect_type = -1; // -1: no delay effect; 0 to 8
    std::int32_t effect_delay = 0;
    std::int32_t effect_feedback = 0;
    std::int32_t effect_volume_left = 0, effect_volume_right = 0;
    bool dry_on = true;
    bool wet_on = false;
    std::vector<std::int32_t> delay_left, delay_right; // sas_delay_entries each while the effect runs, else empty
    std::uint64_t delay_position = 0;
};

// The render calls since the last successful __sceSasInit, for the diagnostic line.
struct SasCallCounts {
    std::uint64_t core_calls = 0;
    std::uint64_t core_with_mix_calls = 0;
};

SasCore& sas_core();
SasCallCounts& sas_call_counts();

// A fresh mixer: every voice in its initial state, no effect, empty delay lines (which keep their storage), both
// counters 0, not initialised.
void reset_sas_core();

// The voice's decoder, pitch interpolation and noise generator back to their start.
void reset_sas_decoder(SasVoice& voice);

// ORVIX_SAS_DIAG or ORVIX_AUDIO_DIAG set to any value, read once.
bool sas_diag_enabled();
// Reads the two switches again (tests).
void reload_sas_diag();

// sceSasCore's error codes.
inline constexpr std::uint32_t sas_error_bad_grain = 0x80420001;
inline constexpr std::uint32_t sas_error_bad_voice_count = 0x80420002;
inline constexpr std::uint32_t sas_error_bad_output_mode = 0x80420003;
inline constexpr std::uint32_t sas_error_bad_sample_rate = 0x80420004;
inline constexpr std::uint32_t sas_error_bad_core_address = 0x80420005;
inline constexpr std::uint32_t sas_error_bad_voice = 0x80420010;
inline constexpr std::uint32_t sas_error_bad_noise_freq = 0x80420011;
inline constexpr std::uint32_t sas_error_bad_pitch = 0x80420012;
inline constexpr std::uint32_t sas_error_bad_adsr_mode = 0x80420013;
inline constexpr std::uint32_t sas_error_bad_size = 0x80420014; // also an output buffer outside guest memory
inline constexpr std::uint32_t sas_error_bad_loop_mode = 0x80420015;
inline constexpr std::uint32_t sas_error_bad_key_state = 0x80420016;
inline constexpr std::uint32_t sas_error_bad_volume = 0x80420018;
inline constexpr std::uint32_t sas_error_bad_adsr_rate = 0x80420019;
inline constexpr std::uint32_t sas_error_bad_effect_type = 0x80420020;
inline constexpr std::uint32_t sas_error_bad_effect_feedback = 0x80420021;
inline constexpr std::uint32_t sas_error_bad_effect_delay = 0x80420022;
inline constexpr std::uint32_t sas_error_bad_effect_volume = 0x80420023;
inline constexpr std::uint32_t sas_error_not_initialized = 0x80420100; // or a0 is not the core address
inline constexpr std::uint32_t sas_error_mix_in_planar_mode = 0x800001FF;

} // namespace mox

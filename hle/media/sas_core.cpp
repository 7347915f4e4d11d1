/*
 * Holds the one mixer and its call counters, and puts them or a single voice's decoder back to a
 * starting state. Callers get references, so a reset shows through those they already hold.
 */
#include "hle/media/sas_core.h"

#include "base/env_switch.h"

#include <utility>

namespace mox {

namespace {

SasCore core;
SasCallCounts counts;

bool read_sas_diag() { return orvix::env_present("ORVIX_SAS_DIAG") || orvix::env_present("ORVIX_AUDIO_DIAG"); }

bool& diag_flag() {
    static bool on = read_sas_diag();
    return on;
}

} // namespace

SasCore& sas_core() { return core; }

SasCallCounts& sas_call_counts() { return counts; }

void reset_sas_core() {
    // The delay buffers are moved out before the assignment, which would otherwise drop their
    // storage.
    std::vector<std::int32_t> left = std::move(core.delay_left);
    std::vector<std::int32_t> right = std::move(core.delay_right);
    left.clear();
    right.clear();
    core = SasCore{};
    core.delay_left = std::move(left);
    core.delay_right = std::move(right);
    counts = SasCallCounts{};
}

void reset_sas_decoder(SasVoice& voice) {
    voice.block_offset = 0;
    voice.hist1 = 0;
    voice.hist2 = 0;
    // An index of 28 marks the block as used up, so no stale sample counts as available.
    voice.block_index = vag_block_samples;
    voice.loop_offset = 0;
    voice.loop_known = false;
    voice.at_end = false;
    voice.cur_sample = 0;
    voice.next_sample = 0;
    voice.cur_valid = false;
    voice.next_valid = false;
    voice.pitch_phase = 0;
    voice.noise_lfsr = noise_lfsr_seed;
    voice.noise_counter = 0;
    voice.noise_level = 0;
}

bool sas_diag_enabled() { return diag_flag(); }

// Writes through the reference, since the static's initialiser runs only once.
void reload_sas_diag() { diag_flag() = read_sas_diag(); }

} // namespace mox

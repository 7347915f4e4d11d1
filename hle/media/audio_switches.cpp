// The mixer's switches.
#include "base/env_switch.h"
#include "hle/media/audio_host.h"
#include "hle/media/audio_host_state.h"

#include <algorithm>
#include <iostream>

namespace mox {

namespace {

AudioSwitches read_switches() {
    AudioSwitches s;
    // An unset ORVIX_AUDIO means on, so presence is tested before the value.
    s.enabled = !orvix::env_present("ORVIX_AUDIO") || orvix::env_on_unless_empty_or_exactly_zero("ORVIX_AUDIO");
    s.diag = orvix::env_present("ORVIX_AUDIO_DIAG");
    s.summary = orvix::env_on_unless_empty_or_exactly_zero("ORVIX_AUDIO_SUMMARY");
    return s;
}

// Reads the environment on first use. The reference is writable, so a reload replaces the values
// in place and references handed out earlier see them.
AudioSwitches& cached() {
    static AudioSwitches s = read_switches();
    return s;
}

} // namespace

const AudioSwitches& audio_switches() { return cached(); }

void reload_audio_switches() { cached() = read_switches(); }

bool audio_host_enabled() { return audio_switches().enabled; }

void audio_diag_line(const std::string& text) {
    if (audio_switches().diag) {
        std::cerr << "[audio-host] " + text + "\n";
    }
}

std::uint64_t read_prebuffer_blocks() {
    const auto text = orvix::env_value("ORVIX_AUDIO_PREBUFFER_BLOCKS");
    if (!text || text->empty()) {
        return default_prebuffer_blocks;
    }
    const auto value = orvix::parse_auto_base(*text);
    // 1 becomes 2 and 40 becomes 22; with the pump's margin of 2, the upper limit fills the 24
    // device blocks.
    return value ? std::clamp<std::uint64_t>(*value, 2, 22) : default_prebuffer_blocks;
}

} // namespace mox

// The voices into the dry and wet accumulators.
#include "hle/media/sas_render.h"
#include "hle/media/sas_voice_steps.h"
#include "runtime/guest_memory.h"

namespace mox {

namespace {

// accumulator += ((volume x height) >> 30) x d >> 12, in 64 bits and added as 32.
void accumulate(std::int32_t& accumulator, std::int32_t volume, std::uint32_t height, std::int32_t d) {
    // Height 2^30 is full scale: volume 4096 at half height scales to 2048, and a sample of 1000
    // then adds 500.
    const std::int64_t scaled = (std::int64_t{volume} * height) >> 30;
    const auto add = static_cast<std::uint32_t>((scaled * d) >> 12);
    // The sum is made unsigned so that an overflow wraps instead of being undefined signed
    // arithmetic.
    accumulator = static_cast<std::int32_t>(static_cast<std::uint32_t>(accumulator) + add);
}

void mix_voice(const orvix::GuestMemory& memory, SasVoice& v, std::uint32_t count, std::int32_t* dry,
               std::int32_t* wet) {
    // The playing flag is tested for each frame because a step can stop the voice partway through
    // the grain.
    for (std::uint32_t i = 0; i < count && v.playing; ++i) {
        std::uint32_t h = 0;
        if (!sas_envelope_step(v, h)) {
            return;
        }
        // At zero height the source is not stepped, so silent frames use up no VAG or noise
        // samples.
        if (h == 0) {
            continue;
        }
        const std::int32_t d = v.type == sas_noise ? sas_noise_sample(v) : sas_vag_sample(memory, v);
        accumulate(dry[2 * i], v.volume_left, h, d);
        accumulate(dry[2 * i + 1], v.volume_right, h, d);
        accumulate(wet[2 * i], v.effect_left, h, d);
        accumulate(wet[2 * i + 1], v.effect_right, h, d);
    }
}

} // namespace

void mix_sas_voices(const orvix::GuestMemory& memory, SasCore& core, std::uint32_t count,
                    std::vector<std::int32_t>& dry, std::vector<std::int32_t>& wet) {
    dry.assign(std::size_t{2} * count, 0);
    wet.assign(std::size_t{2} * count, 0);
    for (SasVoice& voice : core.voices) {
        // A skipped voice keeps its envelope and source position, so a paused one resumes where it
        // stood.
        if (!voice.playing || voice.paused || voice.type == sas_no_source) {
            continue;
        }
        SasVoice v = voice; // a local copy that the accumulators cannot alias
        mix_voice(memory, v, count, dry.data(), wet.data());
        // Writing the copy back carries the decoder and envelope state into the next grain;
        // without it each render would replay the same samples.
        voice = v;
    }
}

} // namespace mox

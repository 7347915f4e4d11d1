// The sceSasCore mixer under calls with guest-chosen arguments over guest-chosen VAG data: the input is a block of
// guest data (VAG blocks, a core block, output buffers) and a sequence of handler calls. After every call the result
// must be one the call can give, the mixer's state must keep its ranges (envelope heights, decoder positions, noise
// clock, delay lines), and a render may change no guest byte outside its own buffer. Nothing may throw.
//
// Input: bytes 0 and 1 are the little-endian length n of the guest data that follows (copied to data_base); then
// records of 29 bytes, a call selector and seven little-endian argument words (a0 to a3, t0 to t2). An argument
// 0xFE00xxxx stands for the address xxxx & 0x3FFF of the guest data.
#include "fuzz/fuzz_support.h"
#include "hle/kernel/profile_handlers.h"
#include "hle/media/sas_calls.h"
#include "hle/media/sas_core.h"
#include "runtime/runtime.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>

namespace {

namespace reg = orvix::reg;

constexpr std::uint32_t ram_size = 0x2000000;
constexpr std::uint32_t data_base = 0x09000000;
constexpr std::uint32_t data_window = 0x4000;
constexpr std::uint32_t data_marker = 0xFE000000;
constexpr std::size_t argument_count = 7;
constexpr std::size_t record_size = 1 + 4 * argument_count;
constexpr std::uint32_t guard_bytes = 64; // checked on either side of a render's buffer

constexpr mox::HleFunction calls[] = {
    mox::sceSasInit,         mox::sceSasSetVoice,   mox::sceSasSetNoise,
    mox::sceSasSetPitch,     mox::sceSasSetVolume,  mox::sceSasSetADSR,
    mox::sceSasSetADSRmode,  mox::sceSasSetSL,      mox::sceSasSetSimpleADSR,
    mox::sceSasSetKeyOn,     mox::sceSasSetKeyOff,  mox::sceSasSetPause,
    mox::sceSasGetPauseFlag, mox::sceSasGetEndFlag, mox::sceSasGetEnvelopeHeight,
    mox::sceSasRevType,      mox::sceSasRevParam,   mox::sceSasRevEVOL,
    mox::sceSasRevVON,       mox::sceSasCore,       mox::sceSasCoreWithMix,
};
enum Call : std::size_t { GetPauseFlag = 12, GetEndFlag = 13, GetEnvelopeHeight = 14, Core = 19, CoreWithMix = 20 };
constexpr std::size_t call_count = std::size(calls);
static_assert(call_count == 21);

bool is_sas_error(std::uint32_t v0) {
    return (v0 >= mox::sas_error_bad_grain && v0 <= mox::sas_error_bad_core_address) ||
           (v0 >= mox::sas_error_bad_voice && v0 <= mox::sas_error_bad_effect_volume && v0 != 0x80420017) ||
           v0 == mox::sas_error_not_initialized || v0 == mox::sas_error_mix_in_planar_mode;
}

void check_result(std::size_t call, std::uint32_t v0) {
    if (call == GetPauseFlag || call == GetEndFlag) {
        return; // any mask
    }
    if (call == GetEnvelopeHeight && v0 <= mox::sas_full_height) {
        return;
    }
    if (v0 != 0 && !is_sas_error(v0)) {
        mox::fuzz::fault("call " + std::to_string(call) + " gave " + std::to_string(v0));
    }
}

void check_core() {
    const mox::SasCore& core = mox::sas_core();
    if (core.initialized && (core.grain < 64 || core.grain > 2048 || core.grain % 32 != 0 || core.output_mode > 1)) {
        mox::fuzz::fault("an initialised mixer with grain " + std::to_string(core.grain));
    }
    if (core.effect_type < -1 || core.effect_type > 8 || core.effect_delay < 0 || core.effect_delay > 127 ||
        core.effect_feedback < 0 || core.effect_feedback > 127) {
        mox::fuzz::fault("effect settings out of range");
    }
    if (core.delay_left.size() != core.delay_right.size() ||
        (!core.delay_left.empty() && core.delay_left.size() != mox::sas_delay_entries) ||
        core.delay_position >= mox::sas_delay_entries) {
        mox::fuzz::fault("the delay lines lost their shape");
    }
    for (const std::int32_t e : core.delay_left) {
        if (e < -8388607 || e > 8388607) {
            mox::fuzz::fault("a delay line entry past its clamp");
        }
    }
    for (std::uint32_t n = 0; n < mox::sas_voice_count; ++n) {
        const mox::SasVoice& v = core.voices[n];
        const std::string where = "voice " + std::to_string(n) + ": ";
        if (v.height > mox::sas_full_height) {
            mox::fuzz::fault(where + "height " + std::to_string(v.height));
        }
        if (v.block_index > mox::vag_block_samples || v.noise_counter > 63 || v.pitch < 0 || v.pitch > 0x4000) {
            mox::fuzz::fault(where + "decoder state out of range");
        }
        if (v.playing && v.pitch_phase >= 4096) {
            mox::fuzz::fault(where + "a playing voice's pitch phase at " + std::to_string(v.pitch_phase));
        }
        if (v.type > mox::sas_noise || (v.playing && v.type == mox::sas_no_source)) {
            mox::fuzz::fault(where + "plays without a source");
        }
        if (v.noise_level != 0 && v.noise_level != 0x3000 && v.noise_level != -0x3000) {
            mox::fuzz::fault(where + "noise level " + std::to_string(v.noise_level));
        }
    }
}

// The guest bytes on either side of the buffer a render call writes, when they are in guest memory.
struct Guards {
    std::uint32_t before = 0, after = 0;
    bool has_before = false, has_after = false;
    std::array<std::uint8_t, guard_bytes> before_bytes{}, after_bytes{};

    void take(const orvix::GuestMemory& memory, std::uint32_t buffer, std::uint64_t size) {
        before = buffer - guard_bytes;
        after = static_cast<std::uint32_t>(buffer + size);
        has_before = buffer >= guard_bytes && memory.is_valid_range(before, guard_bytes);
        has_after = buffer + size <= 0xFFFFFFFFull - guard_bytes && memory.is_valid_range(after, guard_bytes);
        if (has_before) {
            memory.copy_out(before, before_bytes.data(), guard_bytes);
        }
        if (has_after) {
            memory.copy_out(after, after_bytes.data(), guard_bytes);
        }
    }
    void check(const orvix::GuestMemory& memory) const {
        std::array<std::uint8_t, guard_bytes> now{};
        if (has_before) {
            memory.copy_out(before, now.data(), guard_bytes);
            if (now != before_bytes) {
                mox::fuzz::fault("a render wrote before its buffer");
            }
        }
        if (has_after) {
            memory.copy_out(after, now.data(), guard_bytes);
            if (now != after_bytes) {
                mox::fuzz::fault("a render wrote past its buffer");
            }
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::size_t data_length =
        std::min<std::size_t>(data[0] | data[1] << 8, std::min(size - 2, std::size_t{data_window}));
    static const auto rt = std::make_unique<orvix::Runtime>(ram_size);
    rt->clear_stop();
    rt->context() = orvix::AllegrexContext{};
    mox::reset_sas_core();
    rt->memory.zero(data_base, data_window);
    rt->memory.copy_in(data_base, data + 2, data_length);
    orvix::AllegrexContext& live = rt->context();
    for (std::size_t at = 2 + data_length; at + record_size <= size; at += record_size) {
        std::uint32_t args[argument_count];
        for (std::size_t i = 0; i < argument_count; ++i) {
            args[i] = mox::fuzz::input_word(data + at + 1 + 4 * i);
            if ((args[i] & 0xFFFF0000) == data_marker) {
                args[i] = data_base + (args[i] & (data_window - 1));
            }
        }
        for (std::size_t i = 0; i < 4; ++i) {
            live.gpr[reg::a0 + i] = args[i];
            live.gpr[reg::t0 + i] = i < 3 ? args[4 + i] : 0;
        }
        const std::size_t call = data[at] % call_count;
        Guards guards;
        const mox::SasCore& core = mox::sas_core();
        if (call == Core || call == CoreWithMix) {
            guards.take(rt->memory, args[1], std::uint64_t{core.grain} * (core.output_mode == 1 ? 8 : 4));
        }
        live.gpr[reg::v0] = 0xDEADBEEF;
        calls[call](*rt, live);
        if (rt->stopped()) {
            mox::fuzz::fault("call " + std::to_string(call) + " stopped the run: " + rt->stop_reason());
        }
        check_result(call, live.gpr[reg::v0]);
        if (call == Core || call == CoreWithMix) {
            guards.check(rt->memory);
        }
        check_core();
    }
    mox::reset_sas_core();
    return 0;
}

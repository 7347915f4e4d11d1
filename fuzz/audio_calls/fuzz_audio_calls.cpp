// sceAudio and the host mixer under calls with guest-chosen arguments and guest PCM: the input is a block of guest
// data (the samples) and a sequence of calls, including time passing and the vertical-blank tick, made on the fake
// sound device, which completes blocks when the input says so. After every call the result must be one the call can
// give, the channel table must keep its rules (valid block sizes, end times that follow from the timeline) and the
// mixer its own (a ring while ready, the read position on a block boundary, outstanding blocks within the queue
// limit while playing). Nothing may throw.
//
// Input: bytes 0 and 1 are the little-endian length n of the guest data that follows (copied to data_base); then
// records of 17 bytes, a call selector and four little-endian argument words. An argument 0xFE00xxxx stands for the
// address xxxx & 0x3FFF of the guest data.
#include "fuzz/fuzz_support.h"
#include "hle/kernel/install_profile.h"
#include "hle/kernel/kernel_state.h"
#include "hle/kernel/profile_handlers.h"
#include "hle/media/audio_calls.h"
#include "hle/media/audio_host.h"
#include "hle/media/audio_host_state.h"
#include "platform/fake/fake_platform.h"
#include "runtime/runtime.h"
#include "runtime/time_slice.h"

#include <algorithm>
#include <memory>
#include <string>

namespace {

using mox::kernel;
namespace reg = orvix::reg;

constexpr std::uint32_t ram_size = 0x2000000;
constexpr std::uint32_t image_end = 0x08900000;
constexpr std::uint32_t data_base = 0x09000000;
constexpr std::uint32_t data_window = 0x4000;
constexpr std::uint32_t data_marker = 0xFE000000;
constexpr std::size_t record_size = 17;

enum Extra : std::uint8_t { TimePasses = 10, Tick, DeviceCompletes, Shutdown, ExtraCount };

constexpr mox::HleFunction calls[] = {
    mox::sceAudioChReserve,
    mox::sceAudioChRelease,
    mox::sceAudioGetChannelRestLength,
    mox::sceAudioSetChannelDataLen,
    mox::sceAudioChangeChannelConfig,
    mox::sceAudioChangeChannelVolume,
    mox::sceAudioOutputBlocking,
    mox::sceAudioOutput,
    mox::sceAudioOutputPanned,
    mox::sceAudioOutputPannedBlocking,
};
static_assert(std::size(calls) == TimePasses);

bool is_audio_error(std::uint32_t v0) {
    return v0 == mox::audio_error_not_reserved || v0 == mox::audio_error_busy || v0 == mox::audio_error_bad_channel ||
           v0 == mox::audio_error_bad_count;
}

void check_result(std::size_t call, std::uint32_t v0) {
    if (is_audio_error(v0)) {
        return;
    }
    const bool fine = call == 0   ? v0 < mox::audio_channel_count
                      : call == 2 ? v0 <= 0xFFC0
                      : call >= 6 ? v0 != 0 && v0 % 64 == 0 && v0 <= 0xFFC0
                                  : v0 == 0;
    if (!fine) {
        mox::fuzz::fault("call " + std::to_string(call) + " gave " + std::to_string(v0));
    }
}

void check_channels() {
    for (const mox::AudioChannel& c : mox::audio_channels()) {
        if (!c.reserved) {
            if (c.active || c.end_us != 0 || c.queued_samples != 0) {
                mox::fuzz::fault("a free channel keeps a timeline");
            }
            continue;
        }
        if (c.sample_count == 0 || c.sample_count % 64 != 0 || c.sample_count > 0xFFC0) {
            mox::fuzz::fault("a reserved channel with a block of " + std::to_string(c.sample_count));
        }
        if (c.active && c.end_us != c.start_us + c.queued_samples * 1000000 / 44100) {
            mox::fuzz::fault("a channel's end does not follow from its timeline");
        }
    }
}

void check_mixer() {
    mox::AudioHostState& s = mox::audio_host_state();
    const mox::AudioHost& h = s.host;
    if (h.ready != !h.ring.empty() || (h.ready && h.ring.size() != mox::ring_frames * 2)) {
        mox::fuzz::fault("the ring does not match the ready flag");
    }
    if (h.output_frame % mox::block_frames != 0) {
        mox::fuzz::fault("the read position left a block boundary");
    }
    if (h.playback && mox::outstanding_blocks(s.out) > h.prebuffer_blocks + 2) {
        mox::fuzz::fault("more blocks queued than the queue limit");
    }
    for (const mox::MixerChannel& c : h.channels) {
        if (c.active && c.input_rate != 44100) {
            mox::fuzz::fault("sceAudio's channels are all 44,100 Hz");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::size_t data_length =
        std::min<std::size_t>(data[0] | data[1] << 8, std::min(size - 2, std::size_t{data_window}));
    static const auto rt = std::make_unique<orvix::Runtime>(ram_size);
    auto device = std::make_unique<mox::platform::fake::FakeSoundDevice>();
    mox::platform::Services services;
    services.sound = device.get();
    mox::platform::install_services(services);
    rt->clear_stop();
    rt->context() = orvix::AllegrexContext{};
    mox::install_profile(*rt, image_end);
    orvix::set_time_slice(nullptr, 0);
    mox::audio_channels().fill(mox::AudioChannel{});
    rt->memory.zero(data_base, data_window);
    rt->memory.copy_in(data_base, data + 2, data_length);
    orvix::AllegrexContext& live = rt->context();
    for (std::size_t at = 2 + data_length; at + record_size <= size; at += record_size) {
        std::uint32_t args[4];
        for (int i = 0; i < 4; ++i) {
            args[i] = mox::fuzz::input_word(data + at + 1 + 4 * i);
            if ((args[i] & 0xFFFF0000) == data_marker) {
                args[i] = data_base + (args[i] & (data_window - 1));
            }
            live.gpr[reg::a0 + i] = args[i];
        }
        const std::size_t call = data[at] % ExtraCount;
        if (call < TimePasses) {
            live.gpr[reg::v0] = 0xDEADBEEF;
            calls[call](*rt, live);
            rt->clear_stop();
            check_result(call, live.gpr[reg::v0]);
        } else if (call == TimePasses) {
            kernel.clock.time_us += args[0] & 0xFFFFF;
        } else if (call == Tick) {
            mox::audio_host_tick(kernel.clock.time_us);
        } else if (call == DeviceCompletes) {
            device->complete(args[0] & 31);
        } else {
            mox::audio_host_shutdown();
        }
        check_channels();
        check_mixer();
    }
    mox::audio_host_shutdown();
    mox::audio_host_state().host = mox::AudioHost{};
    mox::audio_host_state().out = mox::WaveOutDevice{};
    mox::platform::install_services({});
    return 0;
}

/*
 * Plays numbered blocks of samples through SDL's audio queue. After open, a block is prepared,
 * written and polled with done; restart is needed for sound, since the device opens paused.
 * Completion comes from byte counts: a running total of queued bytes, less what SDL still holds,
 * is compared with the total noted when the block was written.
 */
#include "platform/sdl/sdl_sound.h"

namespace mox::platform::sdl {

std::uint32_t SdlSound::open(std::uint32_t count) {
    if (device_ != 0) {
        return sound_error;
    }
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return sound_bad_device;
    }
    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 512;
    want.callback = nullptr; // queued audio
    SDL_AudioSpec have{};
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0); // SDL converts when the hardware differs
    if (device_ == 0) {
        // Balances the SDL_InitSubSystem above, as close does for a device that did open.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return sound_bad_device;
    }
    slots_.assign(count, Slot{});
    queued_ = 0;
    return 0; // an SDL device opens paused
}

std::uint32_t SdlSound::prepare(std::uint32_t block, const std::int16_t* samples, std::uint32_t bytes) {
    if (device_ == 0 || block >= slots_.size()) {
        return sound_not_open;
    }
    Slot& slot = slots_[block];
    if (slot.written && !done(block)) {
        return sound_still_playing;
    }
    // Keeps the pointer, not the samples, so the buffer must stay valid until write, where SDL
    // copies it into its queue.
    slot = Slot{samples, bytes, true, false, false, 0};
    return 0;
}

std::uint32_t SdlSound::write(std::uint32_t block) {
    if (device_ == 0 || block >= slots_.size()) {
        return sound_not_open;
    }
    Slot& slot = slots_[block];
    if (!slot.prepared) {
        return sound_unprepared;
    }
    if (slot.written && !done(block)) {
        return sound_still_playing;
    }
    if (SDL_QueueAudio(device_, slot.samples, slot.bytes) != 0) {
        return sound_error;
    }
    queued_ += slot.bytes;
    slot.written = true;
    slot.done = false;
    // Two blocks of 4096 bytes end at 4096 and 8192. With 3000 bytes still queued, 5192 have
    // drained, so the first is done and the second is not.
    slot.end = queued_;
    return 0;
}

std::uint32_t SdlSound::unprepare(std::uint32_t block) {
    if (device_ == 0 || block >= slots_.size()) {
        return sound_not_open;
    }
    Slot& slot = slots_[block];
    if (slot.written && !done(block)) {
        return sound_still_playing;
    }
    slot.prepared = false;
    return 0;
}

bool SdlSound::prepared(std::uint32_t block) { return block < slots_.size() && slots_[block].prepared; }

std::uint64_t SdlSound::drained() const { return queued_ - SDL_GetQueuedAudioSize(device_); }

bool SdlSound::done(std::uint32_t block) {
    if (block >= slots_.size()) {
        return false;
    }
    Slot& slot = slots_[block];
    // Once set, the flag stays until the block is written or prepared again, so later polls need
    // not ask SDL. A block never written is not done.
    if (slot.written && !slot.done && drained() >= slot.end) {
        slot.done = true;
    }
    return slot.done;
}

void SdlSound::pause() {
    if (device_ != 0) {
        SDL_PauseAudioDevice(device_, 1);
    }
}

void SdlSound::restart() {
    if (device_ != 0) {
        SDL_PauseAudioDevice(device_, 0);
    }
}

void SdlSound::reset() {
    if (device_ == 0) {
        return;
    }
    SDL_ClearQueuedAudio(device_);
    // Follows the clearing of SDL's queue, so the count of drained bytes restarts from 0 instead
    // of wrapping below it.
    queued_ = 0;
    for (Slot& slot : slots_) {
        if (slot.written) {
            // Blocks dropped from the queue count as finished, so they can be unprepared or
            // written again.
            slot.done = true;
            slot.end = 0;
        }
    }
}

void SdlSound::close() {
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        device_ = 0;
    }
    slots_.clear();
    queued_ = 0;
}

} // namespace mox::platform::sdl

/*
 * Plays caller-owned sample blocks through waveOut, with one header per block slot. A block goes
 * through prepare, write, polling with done, then unprepare, after which its slot can be prepared
 * again. Everything hangs on handle_: while it is null, the block calls answer sound_not_open and
 * the playback controls do nothing.
 */
#include "platform/win32/win32_sound.h"

namespace mox::platform::win32 {

std::uint32_t Win32Sound::open(std::uint32_t count) {
    if (handle_ != nullptr) {
        return sound_error;
    }
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = 44100;
    format.nAvgBytesPerSec = 176400;
    // Two channels of 2 bytes make a 4-byte frame, and 44,100 frames a second make the 176,400
    // bytes above.
    format.nBlockAlign = 4;
    format.wBitsPerSample = 16;
    HWAVEOUT handle = nullptr;
    const MMRESULT result = waveOutOpen(&handle, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL);
    if (result != MMSYSERR_NOERROR) {
        return result;
    }
    // Stored only on success, so a failed open leaves the object closed and open can be tried
    // again.
    handle_ = handle;
    headers_.assign(count, WAVEHDR{});
    return 0;
}

std::uint32_t Win32Sound::prepare(std::uint32_t block, const std::int16_t* samples, std::uint32_t bytes) {
    if (handle_ == nullptr || block >= headers_.size()) {
        return sound_not_open;
    }
    WAVEHDR& header = headers_[block];
    // Clears flags left from the slot's last use; otherwise an old WHDR_DONE could make the new
    // block look played.
    header = WAVEHDR{};
    header.lpData = reinterpret_cast<LPSTR>(const_cast<std::int16_t*>(samples));
    header.dwBufferLength = bytes;
    return waveOutPrepareHeader(handle_, &header, sizeof header);
}

std::uint32_t Win32Sound::write(std::uint32_t block) {
    if (handle_ == nullptr || block >= headers_.size()) {
        return sound_not_open;
    }
    return waveOutWrite(handle_, &headers_[block], sizeof(WAVEHDR));
}

std::uint32_t Win32Sound::unprepare(std::uint32_t block) {
    if (handle_ == nullptr || block >= headers_.size()) {
        return sound_not_open;
    }
    // waveOut refuses a block that is still queued with code 33, so wait for done or call reset
    // first.
    return waveOutUnprepareHeader(handle_, &headers_[block], sizeof(WAVEHDR));
}

DWORD Win32Sound::flags(std::uint32_t block) const {
    if (block >= headers_.size()) {
        return 0;
    }
    // The volatile read makes each poll fetch the flags from memory, so a loop on done sees the
    // driver's change.
    return static_cast<const volatile DWORD&>(headers_[block].dwFlags);
}

bool Win32Sound::prepared(std::uint32_t block) { return (flags(block) & WHDR_PREPARED) != 0; }

bool Win32Sound::done(std::uint32_t block) { return (flags(block) & WHDR_DONE) != 0; }

void Win32Sound::pause() {
    if (handle_ != nullptr) {
        waveOutPause(handle_);
    }
}

void Win32Sound::restart() {
    if (handle_ != nullptr) {
        waveOutRestart(handle_);
    }
}

void Win32Sound::reset() {
    if (handle_ != nullptr) {
        waveOutReset(handle_);
    }
}

void Win32Sound::close() {
    if (handle_ != nullptr) {
        // waveOut will not close with blocks still queued, so reset must come before this.
        waveOutClose(handle_);
        handle_ = nullptr;
    }
    headers_.clear();
}

} // namespace mox::platform::win32

#pragma once

#include "platform/sound_device.h"

#include <windows.h>

#include <mmsystem.h>

#include <vector>

namespace mox::platform::win32 {

// WINMM waveOut on the wave mapper with no callback: one WAVEHDR per block, polled through its WHDR_PREPARED and
// WHDR_DONE flags.
class Win32Sound final : public SoundDevice {
public:
    std::uint32_t open(std::uint32_t count) override;
    std::uint32_t prepare(std::uint32_t block, const std::int16_t* samples, std::uint32_t bytes) override;
    std::uint32_t write(std::uint32_t block) override;
    std::uint32_t unprepare(std::uint32_t block) override;
    bool prepared(std::uint32_t block) override;
    bool done(std::uint32_t block) override;
    void pause() override;
    void restart() override;
    void reset() override;
    void close() override;

private:
    // The driver sets WHDR_DONE from its own thread.
    DWORD flags(std::uint32_t block) const;

    HWAVEOUT handle_ = nullptr;
    std::vector<WAVEHDR> headers_; // sized at open, never moved while the device is open
};

} // namespace mox::platform::win32

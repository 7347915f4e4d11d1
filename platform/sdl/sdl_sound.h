#pragma once

#include "platform/sound_device.h"

#include <SDL2/SDL.h>

#include <cstdint>
#include <vector>

namespace mox::platform::sdl {

// SDL2's queued audio on the default output (SDL_AUDIODRIVER chooses the driver, "disk" and "dummy" among them). A
// written block is appended to the device's queue; it is done once the queue has drained past its last byte.
class SdlSound final : public SoundDevice {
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
    struct Slot {
        const std::int16_t* samples = nullptr;
        std::uint32_t bytes = 0;
        bool prepared = false;
        bool written = false;
        bool done = false;
        std::uint64_t end = 0; // queued_ after it was written
    };

    // Bytes the device has taken from the queue since it opened.
    std::uint64_t drained() const;

    SDL_AudioDeviceID device_ = 0;
    std::vector<Slot> slots_;
    std::uint64_t queued_ = 0; // bytes ever written
};

} // namespace mox::platform::sdl

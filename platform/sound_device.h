#pragma once

#include <cstdint>

namespace mox::platform {

// The host's sound output: 44,100 Hz, stereo, signed 16-bit samples, fed in whole blocks that it plays in the order
// they were written. Blocks are the device's slots 0 to count - 1; the caller owns their samples. Nothing calls back:
// the caller polls whether a block is done. Calls answer 0 or the host's error code (waveOut's numbering: 2 is "no
// such device").
class SoundDevice {
public:
    virtual ~SoundDevice() = default;

    // Opens the default output with count block slots, all unprepared.
    virtual std::uint32_t open(std::uint32_t count) = 0;
    // Clears slot block and points it at bytes of samples, which must stay in place until it is unprepared; the
    // slot is then prepared and not done.
    virtual std::uint32_t prepare(std::uint32_t block, const std::int16_t* samples, std::uint32_t bytes) = 0;
    // Queues a prepared block behind those written before.
    virtual std::uint32_t write(std::uint32_t block) = 0;
    // Takes a done (or never written) block back; it is then no longer prepared.
    virtual std::uint32_t unprepare(std::uint32_t block) = 0;
    virtual bool prepared(std::uint32_t block) = 0;
    // The block was written and has been played, or was dropped by reset.
    virtual bool done(std::uint32_t block) = 0;
    // Holds playback where it is; written blocks wait.
    virtual void pause() = 0;
    // Resumes playback after pause.
    virtual void restart() = 0;
    // Stops playback and marks every written block done.
    virtual void reset() = 0;
    virtual void close() = 0;
};

// Error codes of the devices, in waveOut's numbering.
inline constexpr std::uint32_t sound_error = 1;          // unspecified failure
inline constexpr std::uint32_t sound_bad_device = 2;     // no device to open
inline constexpr std::uint32_t sound_not_open = 5;       // the device is not open (an invalid handle)
inline constexpr std::uint32_t sound_unprepared = 34;    // the block is not prepared
inline constexpr std::uint32_t sound_still_playing = 33; // the block is queued and not done

} // namespace mox::platform

#pragma once

// A GPU renderer for the present step that answers as a test scripts it and counts what it was asked.

#include "hle/kernel/present_step.h"

#include <deque>
#include <vector>

namespace mox::test {

class FakeRenderer final : public PresentRenderer {
public:
    std::deque<bool> frames; // end_frame's answers, in order; false once they run out
    bool direct = false;
    bool native = false;
    std::vector<std::uint8_t> readback_bytes;
    std::uint32_t readback_width = 0;
    std::uint32_t readback_height = 0;

    int end_frames = 0;
    int frames_marked = 0;
    std::uint32_t display_address = 0;
    std::uint32_t display_width = 0;
    std::uint32_t display_height = 0;
    std::vector<std::uint64_t> vblanks;

    FakeRenderer() { set_present_renderer(this); }
    ~FakeRenderer() override { set_present_renderer(nullptr); }

    void set_display_framebuffer(std::uint32_t address, std::uint32_t width, std::uint32_t height) override {
        display_address = address;
        display_width = width;
        display_height = height;
    }
    bool end_frame(std::uint64_t vblank) override {
        ++end_frames;
        vblanks.push_back(vblank);
        if (frames.empty()) {
            return false;
        }
        const bool shown = frames.front();
        frames.pop_front();
        return shown;
    }
    bool direct_present_active() override { return direct; }
    void mark_frame_shown() override { ++frames_marked; }
    bool native_backend() override { return native; }
    Readback readback() override { return Readback{readback_bytes, readback_width, readback_height}; }
};

} // namespace mox::test

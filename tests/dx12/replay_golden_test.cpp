// The golden scenes on the native path through the real recorder and the replay, against the recording fake: every
// recorded batch reaches a draw call in its target, and each frame is read back.
#include "tests/dx12/dx12_fixture.h"

#include "dx12/ge_backend.h"
#include "ge/decode_ring.h"
#include "ge/ge_executor.h"
#include "runtime/runtime.h"
#include "tests/ge/ge_fixture.h"
#include "tests/ge/golden_scene_run.h"
#include "tests/ge/golden_scenes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

namespace mox::test {
namespace {


// Runs the golden scenes through the recorder and the native replay on one fake device and matches
// calls with batches. Each scene is recorded, its batches and targets are noted, and only then is
// the frame ended, so the draw calls can be held against what was recorded. The GE state is shared
// between tests, so the fixture resets it before and after, the second time once the decode jobs
// have drained.
class ReplayGolden : public Dx12Test {
protected:
    ReplayGolden() { reset_ge_state(); }
    ~ReplayGolden() override {
        drain_all_decode_jobs();
        reset_ge_state();
    }

    void run_scene(int index) {
        run_golden_scene(rt, index);
        drain_all_decode_jobs();
    }

    orvix::Runtime rt{0x2000000};
};

TEST_F(ReplayGolden, EveryRecordedBatchIsDrawnIntoItsTargetAndTheFrameIsReadBack) {
    initialize_ok();
    dx12_set_display_framebuffer(GS_FRAME_ADDRESS, 480, 272);
    Dx12GeState& s = dx12_ge_state();
    std::size_t total = 0;
    for (int i = 0; i < gs_scene_count(); ++i) {
        SCOPED_TRACE(gs_scene(i)->name);
        run_scene(i);
        const std::size_t batches = s.batches.size();
        std::set<std::uint32_t> targets;
        for (const Dx12DrawBatch& b : s.batches) {
            // Cuts the address to its offset within 2 MiB, in steps of 16, the form in which the
            // target is looked up below.
            targets.insert(b.key.framebuffer_address & 0x1FFFF0);
        }
        total += batches;
        std::printf("%s: %zu batches\n", gs_scene(i)->name, batches);
        // Forgets the calls made while recording, so the counts below cover this frame's replay
        // alone.
        api.clear_calls();
        EXPECT_TRUE(dx12_ge_end_frame(static_cast<std::uint64_t>(i)));
        EXPECT_EQ(api.count("DrawInstanced") + api.count("DrawIndexedInstanced"), batches);
        EXPECT_EQ(api.count("ExecuteCommandLists"), 1u);
        for (const std::uint32_t t : targets) {
            EXPECT_NE(find_framebuffer_target(t), nullptr) << std::hex << t;
        }
    }
    EXPECT_GT(total, 0u) << "no scene recorded a batch";
    for (const std::string& line : log_lines()) {
        // These two lines are plain notes; another line that starts with dx12 is taken as a
        // reported failure.
        const bool note = line.rfind("dx12 framebuffer target created ", 0) == 0 ||
                          line.rfind("dx12 ge initialized ", 0) == 0;
        EXPECT_TRUE(note || line.rfind("dx12 ", 0) != 0) << line;
    }
}

} // namespace
} // namespace mox::test

#pragma once

// A golden scene's list built into a runtime's memory and run on the calling thread, as the native-path tests run
// them.

#include "ge/ge_executor.h"
#include "runtime/runtime.h"
#include "tests/ge/golden_scenes.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace mox::test {

inline constexpr std::uint32_t golden_area_address = 0x09000000;

// Builds scene index (work area at golden_area_address, frames at GS_FRAME_ADDRESS) and runs its list; a list that
// does not fit or ends before its FINISH fails the test.
inline void run_golden_scene(orvix::Runtime& rt, int index) {
    std::uint8_t* vram = rt.memory.host_pointer(GS_FRAME_ADDRESS, GS_VRAM_BYTES);
    GsArea area{rt.memory.host_pointer(golden_area_address, GS_AREA_BYTES), golden_area_address, GS_AREA_BYTES, 0,
                0};
    ASSERT_NE(vram, nullptr);
    const std::uint32_t list = gs_build_scene(index, &area, vram);
    ASSERT_NE(list, 0u) << gs_scene(index)->name << " does not fit its work area";
    ge_run_list(rt, list);
    EXPECT_TRUE(ge_finish_seen()) << "the list ended before its FINISH";
}

} // namespace mox::test

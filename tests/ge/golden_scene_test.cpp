// The golden scenes drawn through the real executor and primitive path: once by ge_run_list and once enqueued
// through sceGeListEnQueue and sceGeDrawSync (inline or on the GE worker, as MOX_GE_ASYNC says). CTest runs this
// program once per raster thread count, GE mode and deferral setting; every run compares with the same goldens.
#include "base/env_switch.h"
#include "ge/ge_executor.h"
#include "ge/ge_worker.h"
#include "tests/ge/ge_fixture.h"
#include "tests/ge/golden_frames.h"
#include "tests/hle/kernel_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace mox::test {
namespace {

constexpr std::uint32_t nid_enqueue = 0xAB49E76A;
constexpr std::uint32_t nid_draw_sync = 0xB287BD61;
constexpr std::uint32_t area_address = 0x09000000;

// The switches this run was started with, to keep each run's difference images apart.
std::string variant_name() {
    const auto value = [](const char* name) { return orvix::env_value(name).value_or("unset"); };
    return "threads_" + value("ORVIX_RASTER_THREADS") + "_async_" + value("MOX_GE_ASYNC") + "_nodefer_" +
           (orvix::env_present("MOX_GE_NO_DEFER") ? "set" : "unset");
}

class GoldenScenes : public KernelFixture {
protected:
    GoldenScenes() { reset_ge_state(); }
    ~GoldenScenes() override {
        try {
            stop_ge_worker();
        } catch (...) {
        }
        reset_ge_state();
    }

    std::uint8_t* vram() { return rt().memory.host_pointer(GS_FRAME_ADDRESS, GS_VRAM_BYTES); }

    std::uint32_t build(int index) {
        GsArea area{rt().memory.host_pointer(area_address, GS_AREA_BYTES), area_address, GS_AREA_BYTES, 0, 0};
        EXPECT_NE(area.host, nullptr);
        EXPECT_NE(vram(), nullptr);
        const std::uint32_t list = gs_build_scene(index, &area, vram());
        EXPECT_NE(list, 0u) << gs_scene(index)->name << " does not fit its work area";
        return list;
    }

    std::uint32_t call(std::uint32_t nid, std::uint32_t a0 = 0, std::uint32_t a1 = 0, std::uint32_t a2 = 0) {
        ctx().gpr[reg::a0] = a0;
        ctx().gpr[reg::a1] = a1;
        ctx().gpr[reg::a2] = a2;
        ctx().gpr[reg::a3] = 0;
        ctx().gpr[reg::ra] = 0x08804100;
        orvix::call_hle(rt(), "sceGe_user", nid, ctx());
        return ctx().gpr[reg::v0];
    }
};

TEST_F(GoldenScenes, RunListDrawsTheGoldens) {
    for (int i = 0; i < gs_scene_count(); ++i) {
        const GsScene& s = *gs_scene(i);
        SCOPED_TRACE(s.name);
        const std::uint32_t list = build(i);
        ge_run_list(rt(), list);
        EXPECT_TRUE(ge_finish_seen()) << "the list ended before its FINISH";
        expect_golden_frame(s, golden_frame_from_vram(s, vram()), variant_name() + "_run_list");
    }
}

TEST_F(GoldenScenes, EnqueuedListsDrawTheGoldens) {
    for (int i = 0; i < gs_scene_count(); ++i) {
        const GsScene& s = *gs_scene(i);
        SCOPED_TRACE(s.name);
        const std::uint32_t list = build(i);
        call(nid_enqueue, list, 0, 0xFFFFFFFFu);
        EXPECT_EQ(call(nid_draw_sync), 0u);
        EXPECT_TRUE(ge_finish_seen()) << "the list ended before its FINISH";
        expect_golden_frame(s, golden_frame_from_vram(s, vram()), variant_name() + "_enqueued");
    }
}

} // namespace
} // namespace mox::test

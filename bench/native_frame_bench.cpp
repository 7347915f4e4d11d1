// The bundled demo's frames (a clear, a lit and textured cube turning, CLUT4 text sprites and the pad's square, into
// the two colour buffers in turn), built by the demo's own list code, on the native Direct3D 12 path against the
// recording fake with hardware transform on: each frame's list through the executor and the primitive path (key,
// texture preparation, staging, decode ring, recording and merging), then the end of the frame (the replay of the
// batches into the fake's command list). Prints per frame the time of the list, of the end of the frame and of both,
// the draws and batches recorded, the recording and merging per draw (the renderer's submissions timed one by one, in
// a second run of the same frames) and the vertices staged per second (the vertices the frame recorded over the
// list's time), each as median and range after a warm-up, and the share of the vertices that decode jobs staged or
// the vertex cache gave. Every frame is checked: the same draws each frame, every batch replayed as one draw call,
// one command list executed, nothing rejected or over budget.
//
//   native_frame_bench [--frames N] [--workers N]
//
// The decode workers come from ORVIX_GE_DECODE_THREADS, read once per process: without --workers the program runs
// itself twice, with 0 and with 4 workers. The end of the frame's time includes the fake's call log and the copy of
// the display image that the readback makes without a swap chain (ORVIX_DX12_GE_READBACK=0 leaves that out).
#include "base/steady_clock.h"
#include "bench/demo_frame.h"
#include "dx12/fake/fake_device_api.h"
#include "dx12/fake/forwarding_renderer.h"
#include "dx12/ge_backend.h"
#include "dx12/ge_device.h"
#include "dx12/ge_renderer.h"
#include "dx12/ge_state.h"
#include "ge/decode_ring.h"
#include "ge/ge_executor.h"
#include "ge/realtime_speed_counters.h"
#include "runtime/runtime.h"
#include "shell/config.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace mox;

using mox::bench::demo_list_address;
constexpr std::uint32_t edram = 0x04000000;
constexpr int warm_up = 50;
constexpr std::uint32_t first_frame = 100;

// The renderer's calls, with the submissions timed on the calling thread (the GE thread: decode jobs are committed
// there).
class TimedRenderer final : public ForwardingRenderer {
public:
    using ForwardingRenderer::ForwardingRenderer;
    std::uint64_t submit_ns = 0;
    std::uint64_t submissions = 0;

    void submit_triangles(const GeDrawStateKey& key, std::span<const GpuVertex> vertices) override {
        const std::int64_t t0 = orvix::steady_clock_now_ns();
        ForwardingRenderer::submit_triangles(key, vertices);
        add(t0);
    }
    void submit_native_draw(const GeDrawStateKey& key, const GeDrawConstants& constants,
                            std::span<const GpuVertex> vertices, std::span<const std::uint32_t> indices) override {
        const std::int64_t t0 = orvix::steady_clock_now_ns();
        ForwardingRenderer::submit_native_draw(key, constants, vertices, indices);
        add(t0);
    }
    bool submit_packed_0115_draw(const GeDrawStateKey& key, const GeDrawConstants& constants,
                                 std::span<const std::uint8_t> bytes, std::uint32_t vertex_count,
                                 std::span<const std::uint32_t> indices) override {
        const std::int64_t t0 = orvix::steady_clock_now_ns();
        const bool recorded = ForwardingRenderer::submit_packed_0115_draw(key, constants, bytes, vertex_count, indices);
        add(t0);
        return recorded;
    }

private:
    void add(std::int64_t t0) {
        submit_ns += static_cast<std::uint64_t>(orvix::steady_clock_now_ns() - t0);
        ++submissions;
    }
};

std::uint32_t frame_buffer_of(std::uint32_t n) { return (n & 1) != 0 ? DEMO_FRAME_BUFFER_1 : DEMO_FRAME_BUFFER_0; }

// The demo's list of frame n (the constant data is written once).
void write_demo_frame(orvix::GuestMemory& memory, std::uint32_t n) {
    mox::bench::write_demo_frame_list(memory, DemoFrame{n, n % 1000, static_cast<int>(100 + n % 200),
                                                        static_cast<int>(100 + n % 100), frame_buffer_of(n)});
}

struct FrameFigures {
    double list_us = 0;
    double end_us = 0;
    double frame_us = 0;
    double vertices_per_s = 0;
    double submit_ns_per_draw = 0;
};

struct Range {
    double median = 0;
    double min = 0;
    double max = 0;
};

template <typename F>
Range range_of(const std::vector<FrameFigures>& frames, F field) {
    std::vector<double> v;
    for (const FrameFigures& f : frames) {
        v.push_back(field(f));
    }
    std::sort(v.begin(), v.end());
    return Range{v[v.size() / 2], v.front(), v.back()};
}

void print_range(const char* what, const Range& r, const char* unit) {
    std::printf("  %-44s median %9.3f %s   min %9.3f   max %9.3f\n", what, r.median, unit, r.min, r.max);
}

// The frames of one configuration in this process; false (with a message) on a fault of the native path.
bool run_frames(int frames) {
    FakeDx12Api fake;
    set_dx12_device_api(&fake);
    Dx12ShaderSet shaders;
    shaders.ge_source = "ge shader text";
    shaders.present_source = "present shader text";
    set_dx12_shader_set(&shaders);
    Config& config = get_config();
    config.loaded = true;
    config.Rendering.Backend = GeBackend::DirectX12;
    config.Rendering.NativeGE = true;
    config.Rendering.HardwareTransform = true;
    config.Rendering.InternalResolution.mode = ResolutionMode::PSP;
    std::string error;
    if (!initialize_ge_backend(error) || dx12_ge_backend_mode() != 1) {
        std::fprintf(stderr, "native_frame_bench: the renderer did not start on the fake: %s %s\n", error.c_str(),
                     dx12_ge_status().status_text.c_str());
        return false;
    }
    orvix::Runtime rt(0x2000000);
    {
        mox::bench::write_demo_scene_data(rt.memory);
    }
    ensure_vertex_decode_pool();
    Dx12GeState& s = dx12_ge_state();
    GeRenderer& dx12 = ge_renderer();
    TimedRenderer timed(dx12);
    take_realtime_speed_counters();

    std::uint64_t draws_per_frame = 0;
    std::uint64_t batches_per_frame = 0;
    std::uint64_t vertices_per_frame = 0;
    std::uint64_t hw_draws_per_frame = 0;
    std::uint64_t staged = 0;
    std::uint64_t cache_hits = 0;
    Dx12GeStatus measured{}; // the status's counters over the measured frames of the first pass
    RealtimeSpeedCounters times{};
    std::vector<FrameFigures> figures(static_cast<std::size_t>(frames));
    bool ok = true;
    const auto fault = [&](std::uint32_t n, const char* what, std::uint64_t got, std::uint64_t want) {
        std::fprintf(stderr, "native_frame_bench: frame %u: %s: %llu, expected %llu\n", n, what,
                     static_cast<unsigned long long>(got), static_cast<unsigned long long>(want));
        ok = false;
    };
    // The frames twice: timed as they run, then again with the submissions timed one by one.
    for (int pass = 0; pass < 2 && ok; ++pass) {
        set_ge_renderer(pass == 0 ? nullptr : &timed);
        for (int i = 0; i < warm_up + frames && ok; ++i) {
            const std::uint32_t n = first_frame + static_cast<std::uint32_t>(i);
            write_demo_frame(rt.memory, n);
            dx12_set_display_framebuffer(edram + frame_buffer_of(n), DEMO_SCREEN_WIDTH, DEMO_SCREEN_HEIGHT);
            fake.clear_calls();
            timed.submit_ns = 0;
            timed.submissions = 0;
            const Dx12GeStatus before = dx12_ge_status();
            const std::int64_t t0 = orvix::steady_clock_now_ns();
            ge_run_list(rt, demo_list_address);
            drain_all_decode_jobs();
            const std::int64_t t1 = orvix::steady_clock_now_ns();
            const std::size_t batches = s.batches.size();
            const bool shown = dx12_ge_end_frame(n);
            const std::int64_t t2 = orvix::steady_clock_now_ns();
            const Dx12GeStatus after = dx12_ge_status();
            const RealtimeSpeedCounters counters = take_realtime_speed_counters();

            const std::uint64_t draws = after.draws - before.draws;
            const std::uint64_t vertices = after.vertices - before.vertices;
            if (i == 0 && pass == 0) {
                draws_per_frame = draws;
                batches_per_frame = batches;
                hw_draws_per_frame = after.hw_transform_draws - before.hw_transform_draws;
            }
            if (!ge_finish_seen()) {
                fault(n, "the list ended before its FINISH", 0, 1);
            }
            if (draws == 0 || draws != draws_per_frame) {
                fault(n, "draws recorded", draws, draws_per_frame);
            }
            if (batches == 0 || batches != batches_per_frame) {
                fault(n, "batches recorded", batches, batches_per_frame);
            }
            if (after.hw_transform_draws - before.hw_transform_draws != hw_draws_per_frame || hw_draws_per_frame == 0) {
                fault(n, "hardware-transform draws", after.hw_transform_draws - before.hw_transform_draws,
                      hw_draws_per_frame);
            }
            const std::size_t replayed = fake.count("DrawInstanced") + fake.count("DrawIndexedInstanced");
            if (replayed != batches) {
                fault(n, "batches replayed as draw calls", replayed, batches);
            }
            if (fake.count("ExecuteCommandLists") != 1) {
                fault(n, "command lists executed", fake.count("ExecuteCommandLists"), 1);
            }
            if (after.frames != before.frames + 1) {
                fault(n, "frames ended", after.frames - before.frames, 1);
            }
            // Without a swap chain a frame is shown by its readback.
            if (s.readback_enabled != 0 && !shown) {
                fault(n, "frames read back", 0, 1);
            }
            if (after.rejected_draws != before.rejected_draws || after.vertex_overflows != before.vertex_overflows) {
                fault(n, "draws rejected or over the frame budget",
                      after.rejected_draws - before.rejected_draws + after.vertex_overflows - before.vertex_overflows,
                      0);
            }
            if (pass == 1 && timed.submissions != draws) {
                fault(n, "submissions timed", timed.submissions, draws);
            }
            if (i < warm_up) {
                continue;
            }
            FrameFigures& f = figures[static_cast<std::size_t>(i - warm_up)];
            if (pass == 0) {
                f.list_us = static_cast<double>(t1 - t0) / 1e3;
                f.end_us = static_cast<double>(t2 - t1) / 1e3;
                f.frame_us = static_cast<double>(t2 - t0) / 1e3;
                f.vertices_per_s = static_cast<double>(vertices) / (static_cast<double>(t1 - t0) / 1e9);
                vertices_per_frame = vertices;
                staged += counters.vertices_staged;
                cache_hits += counters.vertex_cache_hits;
                measured.texture_hits += after.texture_hits - before.texture_hits;
                measured.texture_uploads += after.texture_uploads - before.texture_uploads;
                measured.no_texture_draws += after.no_texture_draws - before.no_texture_draws;
                measured.triangles += after.triangles - before.triangles;
                times.vertex_decode_ns += counters.vertex_decode_ns;
                times.texture_hash_ns += counters.texture_hash_ns;
                times.texture_upload_ns += counters.texture_upload_ns;
                times.draw_submit_ns += counters.draw_submit_ns;
            } else {
                f.submit_ns_per_draw = static_cast<double>(timed.submit_ns) / static_cast<double>(draws);
            }
        }
    }
    set_ge_renderer(nullptr);
    drain_all_decode_jobs();
    release_dx12_objects();
    set_dx12_device_api(nullptr);
    set_dx12_shader_set(nullptr);
    if (!ok) {
        return false;
    }

    std::printf("decode workers %u, %d frames after %d of warm-up\n", vertex_decode_workers(), frames, warm_up);
    std::printf("  per frame: %llu draws (%llu hardware-transform), %llu batches, %llu vertices recorded; of the "
                "hardware-transform vertices %.1f staged by decode jobs and %.1f from the vertex cache\n",
                static_cast<unsigned long long>(draws_per_frame), static_cast<unsigned long long>(hw_draws_per_frame),
                static_cast<unsigned long long>(batches_per_frame), static_cast<unsigned long long>(vertices_per_frame),
                static_cast<double>(staged) / frames, static_cast<double>(cache_hits) / frames);
    const auto per_frame = [frames](std::uint64_t v) { return static_cast<double>(v) / frames; };
    std::printf("  per frame: %.1f triangles, %.1f texture hits, %.1f texture uploads, %.1f draws without their "
                "texture; phase timers %.0f ns vertex decode, %.0f ns texture hash, %.0f ns texture upload, %.0f ns "
                "draw submission\n",
                per_frame(measured.triangles), per_frame(measured.texture_hits), per_frame(measured.texture_uploads),
                per_frame(measured.no_texture_draws), per_frame(times.vertex_decode_ns),
                per_frame(times.texture_hash_ns), per_frame(times.texture_upload_ns), per_frame(times.draw_submit_ns));
    print_range("frame (list and end of frame)", range_of(figures, [](const FrameFigures& f) { return f.frame_us; }),
                "us");
    print_range("list through the executor (ring drained)",
                range_of(figures, [](const FrameFigures& f) { return f.list_us; }), "us");
    print_range("end of frame (replay on the fake)", range_of(figures, [](const FrameFigures& f) { return f.end_us; }),
                "us");
    print_range("recording and merging per draw (timed calls)",
                range_of(figures, [](const FrameFigures& f) { return f.submit_ns_per_draw; }), "ns");
    const Range rate = range_of(figures, [](const FrameFigures& f) { return f.vertices_per_s; });
    print_range("vertices staged per second (over the list)", Range{rate.median / 1e6, rate.min / 1e6, rate.max / 1e6},
                "M ");
    return true;
}

// Runs this program with the given worker count and the native path's switches; true when it succeeded.
bool run_child(const char* self, const char* workers, const std::string& frames) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("native_frame_bench: fork");
        return false;
    }
    if (pid == 0) {
        setenv("ORVIX_GE_DECODE_THREADS", workers, 1);
        execl(self, self, "--workers", workers, "--frames", frames.c_str(), static_cast<char*>(nullptr));
        std::perror("native_frame_bench: exec");
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) {
        std::perror("native_frame_bench: waitpid");
        return false;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "native_frame_bench: the run with %s workers failed\n", workers);
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    int frames = 1000;
    const char* workers = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--frames" && i + 1 < argc) {
            frames = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--workers" && i + 1 < argc) {
            workers = argv[++i];
        } else {
            std::fprintf(stderr, "usage: native_frame_bench [--frames N] [--workers N]\n");
            return 2;
        }
    }
    if (workers == nullptr) {
        bool ok = true;
        for (const char* w : {"0", "4"}) {
            ok = run_child("/proc/self/exe", w, std::to_string(frames)) && ok;
        }
        return ok ? 0 : 1;
    }
    // The switches are read once, on the first draw: set them before it.
    setenv("ORVIX_GE_DECODE_THREADS", workers, 1);
    setenv("ORVIX_GE_GPU_HW_TRANSFORM", "1", 1);
    setenv("ORVIX_REALTIME_SPEED_DIAG", "1", 1);
    return run_frames(frames) ? 0 : 1;
}

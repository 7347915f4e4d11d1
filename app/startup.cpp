/*
 * Drives a run from the command line to the exit code. run_program reads the options and
 * configuration, loads and relocates the executable into a new Runtime, registers the translated
 * functions, sets up the window and the GE backend, checks the image digest and then enters the
 * guest code through run. When run returns, the GE worker is stopped before the reports are
 * printed. A std::exception thrown on the way unwinds run_program, and moxnative_main turns it
 * into an error line and exit code 1.
 */
#include "app/startup.h"

#include "app/command_line.h"
#include "app/image_check.h"
#include "app/program_dir.h"
#include "app/relocation_note.h"
#include "app/renderer_hooks.h"
#include "base/env_switch.h"
#include "base/error.h"
#include "base/format_hex.h"
#include "dx12/ge_backend.h"
#include "ge/ge_phase_counters.h"
#include "ge/ge_worker.h"
#include "hle/kernel/install_profile.h"
#include "hle/kernel/wall_clock.h"
#include "hle/media/audio_host.h"
#include "runtime/hle_dispatch.h"
#include "runtime/psp_executable.h"
#include "runtime/run_loop.h"
#include "runtime/runtime.h"
#include "shell/config.h"
#include "shell/end_of_run_reports.h"
#include "shell/main_window.h"
#include "translation/abi.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <sstream>
#include <string>

namespace orvix {

namespace {

constexpr std::uint32_t guest_ram_size = 0x2000000;
// Loading, segment addresses, the module info search and the entry point must all use this same
// base, or the addresses would not match the loaded image.
constexpr std::uint32_t load_base = 0x08804000;
constexpr std::uint64_t histogram_top_n = 60;

// Returns the highest address just past a loadable segment, or 0 when there is none. It counts
// memsz, not filesz, so zero-filled memory behind the file bytes is included.
std::uint32_t image_end(const PspExecutable& exe) {
    std::uint32_t end = 0;
    const auto& headers = exe.program_headers();
    for (std::size_t k = 0; k < headers.size(); ++k) {
        if (headers[k].type == program_type_load) {
            end = std::max(end, exe.segment_address(k, load_base) + headers[k].memsz);
        }
    }
    return end;
}

void print_display_line() {
    const mox::PixelSize window = mox::window_client_size();
    const mox::PixelSize internal = mox::display_output_size(mox::get_config().Rendering.InternalResolution);
    // std::cerr is unbuffered, so the line is put together first and handed over as one string
    // rather than piece by piece.
    std::ostringstream line;
    line << "[display] window=" << window.width << "x" << window.height << " internal=" << internal.width << "x"
         << internal.height << " view_distance=" << mox::view_distance()
         << " texture_lod_bias=" << mox::texture_lod_bias() << "\n";
    std::cerr << line.str();
}

void print_phase_counters() {
    const mox::GePhaseCounters c = mox::ge_phase_counters_snapshot();
    std::cerr << "[ge-phase] pixel_loop_ms=" << c.pixel_loop_ns / 1000000
              << " draw_setup_ms=" << c.draw_setup_ns / 1000000
              << " texture_upload_ms=" << c.texture_upload_ns / 1000000
              << " vertex_decode_ms=" << c.vertex_decode_ns / 1000000
              << " triangle_prep_ms=" << c.triangle_prep_ns / 1000000 << " triangles=" << c.triangles
              << " primitives=" << c.primitives << " vertices=" << c.vertices << "\n";
}

void print_gpu_counters() {
    const mox::Dx12GeStatus s = mox::dx12_ge_status();
    std::cerr << "[ge-gpu] frames=" << s.frames << " draws=" << s.draws << " tris=" << s.triangles
              << " verts=" << s.vertices << " hw_transform_draws=" << s.hw_transform_draws
              << " tex_uploads=" << s.texture_uploads << " tex_hits=" << s.texture_hits
              << " rejected=" << s.rejected_draws << " no_texture=" << s.no_texture_draws
              << " vertex_overflows=" << s.vertex_overflows << " no_display_target=" << s.no_display_target
              << " presented=" << (s.presented != 0 ? 1 : 0) << "\n";
}

// Guard whose destructor shuts the GE worker down. It cannot be copied, as the end of each copy
// would shut the worker down again.
struct GeWorkerStop {
    GeWorkerStop() = default;
    GeWorkerStop(const GeWorkerStop&) = delete;
    GeWorkerStop& operator=(const GeWorkerStop&) = delete;
    // A job's kept exception is not rethrown here: the exception that ended the run is the one reported.
    ~GeWorkerStop() {
        // An exception that leaves a destructor during unwinding ends the process through
        // std::terminate, so everything is caught here.
        try {
            mox::shutdown_ge_worker();
        } catch (...) {
        }
    }
};

int run_program(int argc, char** argv) {
    const StartupOptions options = parse_command_line(argc, argv, std::cerr);
    mox::set_screen_size_source(mox::platform_screen_size);
    // With argc 0 there is no argv[0]; program_directory then gets null and relies on the system's
    // answer or the current directory.
    mox::load_config(program_directory(argc > 0 ? argv[0] : nullptr));

    const PspExecutable exe = read_psp_executable(options.executable);
    // Must be declared before the guard below: locals are destroyed in reverse order, so the
    // worker stops while the runtime still exists.
    Runtime rt(guest_ram_size);
    // An error that ends the run must not leave the GE worker running a job on the runtime that the unwinding
    // destroys (nor a joinable thread behind at exit); after an orderly end it has been stopped already.
    const GeWorkerStop ge_worker_stop;
    rt.set_host_root(options.game_dir);
    const RelocationStats relocations = exe.load_and_relocate(rt.memory, load_base);
    std::cout << "Loaded " << options.executable.string() << " (" << relocations.total << " relocations applied)"
              << std::endl;
    if (const std::string note = relocation_note(relocations); !note.empty()) {
        std::cerr << note << "\n";
    }

    register_generated_functions(rt);
    std::cout << "Registered " << rt.function_count() << " generated functions" << std::endl;

    const std::uint32_t end = image_end(exe);
    mox::install_renderer_hooks();
    mox::create_main_window();
    print_display_line();
    // The end is rounded up to a multiple of 256: 0x08805234 becomes 0x08805300, while an end
    // already on such a boundary stays.
    mox::install_profile(rt, (end + 255u) & ~255u);

    std::string status;
    // A failure here is reported but does not end the run; the line printed below shows which
    // backend was requested and which is active.
    if (!mox::initialize_ge_backend(status)) {
        std::cerr << "[ge] GPU backend unavailable: " << status << "\n";
    }
    mox::rebind_present_window();
    const mox::Dx12GeStatus ge = mox::dx12_ge_status();
    std::cerr << "[ge] backend requested=" << mox::ge_backend_name(ge.requested_backend)
              << " active=" << mox::ge_backend_name(ge.active_backend) << " status=" << ge.status_text << "\n";
    mox::set_realtime_base(options.max_seconds);

    // The search reads guest memory, so load_and_relocate must have run first.
    const auto module_info = exe.find_module_info(rt.memory, load_base);
    if (!module_info) {
        throw Error("PSP module info not found after relocation");
    }
    // Translated code runs only over the image it was made from.
    check_translated_image(exe, options.executable, translated_image_sha256());
    AllegrexContext& ctx = rt.context();
    // By the MIPS convention gp is the base for small data, ra the return address and a0 and a1
    // the first two arguments. The entry has no guest caller and gets no arguments, so the last
    // three are 0.
    ctx.gpr[reg::gp] = module_info->gp;
    ctx.gpr[reg::ra] = 0;
    ctx.gpr[reg::a0] = 0;
    ctx.gpr[reg::a1] = 0;
    const std::uint32_t entry = exe.entry_point(load_base);
    std::cout << "Running from entry " << orvix::format_hex32(entry) << std::endl;
    run(rt, entry, options.max_dispatches);

    // Unlike in the guard, an exception thrown here is not swallowed but reaches moxnative_main.
    // The guard calls the function again on the way out, so it must accept a worker that has
    // already stopped.
    mox::shutdown_ge_worker();
    // A run that came back without a recorded stop skips these and goes on to the reports below.
    if (rt.stopped()) {
        std::cout << "Runtime stopped: " << rt.stop_reason() << std::endl;
        mox::dump_thread_table();
        mox::print_pc_profile();
        mox::probe_framebuffer(rt);
        mox::report_mem_watch(rt);
        mox::print_disc_read_stats();
    }
    if (env_present("ORVIX_GE_PHASE_DIAG")) {
        print_phase_counters();
    }
    report_hle_histogram(rt, histogram_top_n);
    print_gpu_counters();
    mox::audio_host_shutdown();
    return 0;
}

} // namespace

int moxnative_main(int argc, char** argv) {
    try {
        return run_program(argc, argv);
    } catch (const std::exception& e) {
        // Flushing first puts the buffered progress lines ahead of the error when both streams go
        // to the same terminal.
        std::cout << std::flush;
        std::cerr << "MoxNative error: " << e.what() << "\n";
        // The failed run's sound is the one most worth hearing: its capture must say how long it is.
        mox::audio_host_finish_capture_after_error();
        return 1;
    }
}

} // namespace orvix

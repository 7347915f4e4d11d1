/*
 * Puts the renderer on a fake device for the length of a test: construction installs the fake, the
 * shader texts, the native DirectX 12 settings and a log file in a temporary directory, and
 * destruction takes them out again. Setting the backend up is left to the test, which calls
 * initialize or initialize_ok once its own settings are in place. Config, logger and device hook
 * are process-wide, so two such tests cannot run side by side in one process.
 */
#include "tests/dx12/dx12_fixture.h"

#include "shell/log_file.h"

#include <fstream>

namespace mox::test {

Dx12Test::Dx12Test()
    : rendering(get_config().Rendering), display(get_config().Display), saved_rendering_(get_config().Rendering),
      saved_aspect_(get_config().Display.AspectRatio), saved_filter_(get_config().Display.UpscaleFilter),
      saved_integer_scale_(get_config().Display.IntegerScale), saved_vsync_(get_config().Display.VSync) {
    set_dx12_device_api(&api);
    shaders_.ge_source = "ge shader text";
    shaders_.present_source = "present shader text";
    set_dx12_shader_set(&shaders_);
    rendering.Backend = GeBackend::DirectX12;
    rendering.NativeGE = true;
    rendering.InternalResolution.mode = ResolutionMode::PSP;
    Logger& log = logger();
    const std::lock_guard<std::mutex> lock(log.mutex);
    log.file.open(dir_ / "log.txt", std::ios::binary);
    log.enabled = true;
}

Dx12Test::~Dx12Test() {
    // Releasing goes through the installed fake, so it comes before the count of live objects and
    // before the fake is taken out.
    release_dx12_objects();
    EXPECT_EQ(api.live_objects(), 0u) << "objects left alive";
    dx12_set_display_framebuffer(0, 0, 0);
    dx12_ge_state().display_address = 0;
    dx12_ge_state().status = Dx12GeStatus{};
    set_dx12_device_api(nullptr);
    set_dx12_shader_set(nullptr);
    get_config().Rendering = saved_rendering_;
    display.AspectRatio = saved_aspect_;
    display.UpscaleFilter = saved_filter_;
    display.IntegerScale = saved_integer_scale_;
    display.VSync = saved_vsync_;
    Logger& log = logger();
    const std::lock_guard<std::mutex> lock(log.mutex);
    log.enabled = false;
    log.file.close();
}

bool Dx12Test::initialize(std::string& error) { return initialize_ge_backend(error); }

void Dx12Test::initialize_ok() {
    std::string error;
    ASSERT_TRUE(initialize(error)) << error;
    ASSERT_EQ(error, "");
    ASSERT_EQ(dx12_ge_backend_mode(), 1) << dx12_ge_status().status_text;
}

std::vector<std::string> Dx12Test::log_lines() {
    {
        Logger& log = logger();
        const std::lock_guard<std::mutex> lock(log.mutex);
        // The reader below opens the file separately and would miss lines still held in the
        // stream's buffer.
        log.file.flush();
    }
    std::ifstream in(dir_ / "log.txt", std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // Cuts after the first "] "; a line without one is kept whole.
        const std::size_t end = line.find("] ");
        lines.push_back(end == std::string::npos ? line : line.substr(end + 2));
    }
    return lines;
}

} // namespace mox::test

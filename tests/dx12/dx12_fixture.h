#pragma once

// The renderer against the recording fake: the fake installed, the renderer's switches unset, a shader set of two
// short texts and the settings that set-up reads put back after each test. Every test ends with nothing alive.

#include "dx12/fake/fake_device_api.h"
#include "dx12/ge_device.h"
#include "shell/config.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace mox::test {

class Dx12Test : public ::testing::Test {
protected:
    Dx12Test();
    ~Dx12Test() override;

    // initialize_ge_backend with the settings as they are; the native path unless a test changed them.
    bool initialize(std::string& error);
    // initialize, expected to succeed.
    void initialize_ok();
    // The lines written to the log since the test began, without their time stamps.
    std::vector<std::string> log_lines();

    FakeDx12Api api;
    RenderingSettings& rendering;
    DisplaySettings& display;

private:
    RenderingSettings saved_rendering_;
    AspectMode saved_aspect_;
    UpscaleFilter saved_filter_;
    bool saved_integer_scale_;
    bool saved_vsync_;
    orvix::test::ScopedEnv backend_{"ORVIX_GE_BACKEND", std::nullopt};
    orvix::test::ScopedEnv strict_{"ORVIX_DX12_GE_STRICT", std::nullopt};
    orvix::test::ScopedEnv readback_{"ORVIX_DX12_GE_READBACK", std::nullopt};
    orvix::test::ScopedEnv ring_{"ORVIX_DX12_TEXTURE_UPLOAD_RING", std::nullopt};
    orvix::test::ScopedTempDir dir_;
    Dx12ShaderSet shaders_;
};

// A native window handle for the fake.
inline Dx12Window fake_window(std::uintptr_t n) { return reinterpret_cast<Dx12Window>(n); }

} // namespace mox::test

// The test-only shader pair compiles with the compiler the Windows build runs under (Wine's D3DCompile), at the
// profiles the device tests use and with warnings as errors, as the renderer compiles.
#include "tests/dx12/shaders/test_shader_sources.h"

#include <windows.h>

#include <d3dcompiler.h>
#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// One row per compile: present_source picks which of the two source strings the entry is compiled
// from.
struct Entry {
    const char* entry;
    const char* profile;
    bool present_source;
};

constexpr Entry entries[] = {
    {"VSMain", "vs_5_0", false},    {"VSMainPacked0115", "vs_5_0", false}, {"PSMain", "ps_5_0", false},
    {"PresentVS", "vs_5_0", true},  {"PresentPS", "ps_5_0", true},         {"OverlayVS", "vs_5_0", true},
    {"OverlayPS", "ps_5_0", true},
};

TEST(TestShaderPair, EveryEntryPointCompilesAtShaderModel50) {
    for (const Entry& e : entries) {
        const std::string_view text = e.present_source ? mox::test_present_shader_source() : mox::test_ge_shader_source();
        ID3DBlob* code = nullptr;
        ID3DBlob* errors = nullptr;
        // The source name only labels messages. Macros and include handler are null, so each
        // source must stand alone: an #include in it would fail the compile.
        const HRESULT hr = D3DCompile(text.data(), text.size(), e.present_source ? "TestPresent" : "TestGE", nullptr,
                                      nullptr, e.entry, e.profile,
                                      D3DCOMPILE_OPTIMIZATION_LEVEL3 | D3DCOMPILE_WARNINGS_ARE_ERRORS, 0, &code,
                                      &errors);
        std::string message;
        // D3DCompile leaves errors null when it has nothing to report. The text is copied before
        // Release, which may free the buffer it points into.
        if (errors != nullptr) {
            message.assign(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize());
            errors->Release();
        }
        // EXPECT rather than ASSERT, so a failed entry still reaches the release of its code blob
        // and the remaining entries are compiled too.
        EXPECT_EQ(hr, S_OK) << e.entry << " " << e.profile << ": " << message;
        if (code != nullptr) {
            EXPECT_GT(code->GetBufferSize(), 0u) << e.entry;
            code->Release();
        } else {
            ADD_FAILURE() << e.entry << " gave no code";
        }
    }
}

} // namespace

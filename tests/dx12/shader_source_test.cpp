// The program carries the shader files' bytes unchanged: what the renderer compiles is what the build checked and
// the shader tests ran.
#include "dx12/shaders/shader_sources.h"
#include "tests/dx12/shaders/test_shader_sources.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

// Binary mode keeps line endings as they are on disk, which a byte comparison needs. A file that
// does not open records a failure but does not stop the test; the comparison then runs against an
// empty string.
std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot open " << path;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(ShaderSources, TheEmbeddedTextsAreTheShaderFilesByteForByte) {
    const std::string root = MOX_SOURCE_DIR;
    EXPECT_EQ(mox::ge_shader_source(), file_text(root + "/dx12/shaders/ge.hlsl"));
    EXPECT_EQ(mox::present_shader_source(), file_text(root + "/dx12/shaders/present.hlsl"));
    EXPECT_EQ(mox::test_ge_shader_source(), file_text(root + "/tests/dx12/shaders/ge_wine_test.hlsl"));
    EXPECT_EQ(mox::test_present_shader_source(), file_text(root + "/tests/dx12/shaders/present_wine_test.hlsl"));
}

// The opening parenthesis is part of each search text, so "VSMain(" cannot be satisfied by
// VSMainPacked0115. The renderer's source and its test counterpart must both contain the same
// signatures, since either can be compiled with the same entry names.
TEST(ShaderSources, EachSourceHoldsItsEntryPoints) {
    for (const char* entry : {"PSInput VSMain(", "PSInput VSMainPacked0115(", "float4 PSMain("}) {
        EXPECT_NE(mox::ge_shader_source().find(entry), std::string_view::npos) << entry;
        EXPECT_NE(mox::test_ge_shader_source().find(entry), std::string_view::npos) << entry;
    }
    for (const char* entry : {"PresentVSOutput PresentVS(", "float4 PresentPS(", "PresentVSOutput OverlayVS(",
                              "float4 OverlayPS("}) {
        EXPECT_NE(mox::present_shader_source().find(entry), std::string_view::npos) << entry;
        EXPECT_NE(mox::test_present_shader_source().find(entry), std::string_view::npos) << entry;
    }
    // Compared as C strings, by characters and not by pointer.
    EXPECT_STREQ(mox::ge_shader_source_name, "MoxNativeDX12GE");
    EXPECT_STREQ(mox::present_shader_source_name, "MoxNativeDX12GEPresent");
}

} // namespace

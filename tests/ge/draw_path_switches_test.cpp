// The draw path's switches through their parsers (each reads the environment and the settings afresh), the rule
// that drops a draw's software rasterisation, and the per-draw constants against the software transform.
#include "base/env_switch.h"
#include "dx12/ge_backend.h"
#include "ge/draw_constants.h"
#include "ge/draw_path_switches.h"
#include "ge/ge_phase_counters.h"
#include "ge/realtime_speed_counters.h"
#include "ge/vertex_transform.h"
#include "ge/vertex_type.h"
#include "shell/config.h"
#include "tests/ge/vertex_fixture.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace mox::test {
namespace {

using Parser = bool (*)();
// Kept apart from the empty text because some switches tell the two apart: ORVIX_GE_GPU_HW_LIT is
// on when unset and off when empty.
constexpr std::nullopt_t unset = std::nullopt;

// One row: with the variable name set to value, or removed when value is unset, parser must return
// on.
struct SwitchCase {
    const char* name;
    Parser parser;
    std::optional<std::string> value;
    bool on;
};

// The tests below overwrite the process-wide settings. The fixture copies them before each test
// and puts them back in its destructor, which also runs when an assertion ends the test early, so
// that no later test sees changed settings.
class DrawPathSwitches : public ::testing::Test {
protected:
    Config saved = get_config();
    ~DrawPathSwitches() override { get_config() = saved; }

    // The parser has to be one of the _setting functions, which read the environment on each call.
    // A getter would return its first value for every row.
    static void check(const SwitchCase& c) {
        // Some hosts cannot hold a variable with an empty value, and there the row could not test
        // what it says, so it is passed over.
        if (c.value && c.value->empty() && !orvix::test::empty_env_values_supported()) {
            return;
        }
        // The variable has to stay set while the parser runs, so this object lives to the end of
        // the function, past the check.
        orvix::test::ScopedEnv env(c.name, c.value);
        EXPECT_EQ(c.parser(), c.on) << c.name << "=" << c.value.value_or("(unset)");
    }
};

// Each switch has its own reading of odd values, and the rows fix them one by one. A change to a
// shared parsing helper can therefore break one group of rows while the others still pass.
TEST_F(DrawPathSwitches, EnvironmentRules) {
    // The phase and speed diagnostics are on whenever the variable exists, even as "0". The debug
    // and culling switches are off for exactly "0", so "00" is on, and off when empty or unset;
    // lighting differs only in being on when unset. The two raster skips look at the first
    // character, so "0abc" is off. The packed format and the vertex cache default to on, and the
    // words that turn them off match in all lower or all upper case: "FALSE" is off but "False" is
    // on. Direct non-indexed drawing defaults to off.
    const SwitchCase cases[] = {
        {"ORVIX_GE_PHASE_DIAG", ge_phase_diag_setting, "", true},
        {"ORVIX_GE_PHASE_DIAG", ge_phase_diag_setting, "0", true},
        {"ORVIX_GE_PHASE_DIAG", ge_phase_diag_setting, unset, false},
        {"ORVIX_REALTIME_SPEED_DIAG", realtime_speed_diag_setting, "", true},
        {"ORVIX_REALTIME_SPEED_DIAG", realtime_speed_diag_setting, "0", true},
        {"ORVIX_REALTIME_SPEED_DIAG", realtime_speed_diag_setting, unset, false},

        {"ORVIX_GE_GPU_FORCE_WHITE_VERTEX", force_white_vertex_setting, "0", false},
        {"ORVIX_GE_GPU_FORCE_WHITE_VERTEX", force_white_vertex_setting, "0x", true},
        {"ORVIX_GE_GPU_FORCE_WHITE_VERTEX", force_white_vertex_setting, "false", true},
        {"ORVIX_GE_GPU_FORCE_WHITE_VERTEX", force_white_vertex_setting, "", false},
        {"ORVIX_GE_GPU_FORCE_WHITE_VERTEX", force_white_vertex_setting, unset, false},
        {"ORVIX_GE_GPU_GEOMETRY_DEBUG_COLORS", geometry_debug_colors_setting, "00", true},
        {"ORVIX_GE_GPU_GEOMETRY_DEBUG_COLORS", geometry_debug_colors_setting, unset, false},
        {"ORVIX_GE_GPU_HW_CULL", hw_cull_setting, "1", true},
        {"ORVIX_GE_GPU_HW_CULL", hw_cull_setting, "0", false},

        {"ORVIX_GE_GPU_HW_LIT", hw_lit_setting, unset, true},
        {"ORVIX_GE_GPU_HW_LIT", hw_lit_setting, "", false},
        {"ORVIX_GE_GPU_HW_LIT", hw_lit_setting, "0", false},
        {"ORVIX_GE_GPU_HW_LIT", hw_lit_setting, "00", true},

        {"ORVIX_GE_GPU_SKIP_OWNED_RASTER", skip_owned_raster_setting, "0", false},
        {"ORVIX_GE_GPU_SKIP_OWNED_RASTER", skip_owned_raster_setting, "0abc", false},
        {"ORVIX_GE_GPU_SKIP_OWNED_RASTER", skip_owned_raster_setting, "1", true},
        {"ORVIX_GE_GPU_SKIP_OWNED_RASTER", skip_owned_raster_setting, "yes", true},
        {"ORVIX_GE_GPU_SKIP_OWNED_RASTER", skip_owned_raster_setting, "", false},
        {"ORVIX_GE_GPU_SKIP_OWNED_RASTER", skip_owned_raster_setting, unset, true},
        {"ORVIX_GE_GPU_SKIP_DISPLAYED_RASTER", skip_displayed_raster_setting, "00", false},
        {"ORVIX_GE_GPU_SKIP_DISPLAYED_RASTER", skip_displayed_raster_setting, unset, true},

        {"ORVIX_DX12_PACKED_0115", packed_0115_setting, unset, true},
        {"ORVIX_DX12_PACKED_0115", packed_0115_setting, "", true},
        {"ORVIX_DX12_PACKED_0115", packed_0115_setting, "off", false},
        {"ORVIX_DX12_PACKED_0115", packed_0115_setting, "Off", true},
        {"ORVIX_DX12_PACKED_0115", packed_0115_setting, "FALSE", false},
        {"ORVIX_DX12_PACKED_0115", packed_0115_setting, "False", true},
        {"ORVIX_DX12_PACKED_0115", packed_0115_setting, "0", false},
        {"ORVIX_DX12_PACKED_0115", packed_0115_setting, "00", true},
        {"ORVIX_GE_VERTEX_CACHE", vertex_cache_setting, "false", false},
        {"ORVIX_GE_VERTEX_CACHE", vertex_cache_setting, unset, true},

        {"ORVIX_GE_DIRECT_NONINDEXED_DRAW", direct_nonindexed_draw_setting, unset, false},
        {"ORVIX_GE_DIRECT_NONINDEXED_DRAW", direct_nonindexed_draw_setting, "", false},
        {"ORVIX_GE_DIRECT_NONINDEXED_DRAW", direct_nonindexed_draw_setting, "1", true},
        {"ORVIX_GE_DIRECT_NONINDEXED_DRAW", direct_nonindexed_draw_setting, "on", true},
        {"ORVIX_GE_DIRECT_NONINDEXED_DRAW", direct_nonindexed_draw_setting, "OFF", false},
        {"ORVIX_GE_DIRECT_NONINDEXED_DRAW", direct_nonindexed_draw_setting, "off", false},

        // Set and not empty, these two ignore the settings (whose defaults would say on).
        {"ORVIX_GE_GPU_SKIP_SOFTWARE_RASTER", skip_software_raster_setting, "0abc", false},
        {"ORVIX_GE_GPU_SKIP_SOFTWARE_RASTER", skip_software_raster_setting, "1", true},
        {"ORVIX_GE_GPU_HW_TRANSFORM", hw_transform_setting, "0", false},
        {"ORVIX_GE_GPU_HW_TRANSFORM", hw_transform_setting, "00", true},
        {"ORVIX_GE_GPU_HW_TRANSFORM", hw_transform_setting, "off", true},
    };
    // Default settings for the whole table, so that the settings of the machine running the tests
    // cannot decide a row.
    get_config() = Config{};
    for (const SwitchCase& c : cases) {
        check(c);
    }
}

// Each getter keeps the value of its first read: the environment changed afterwards, so that its setting now reads
// the other way, leaves the getter as it was.
TEST_F(DrawPathSwitches, GettersKeepTheirFirstValue) {
    // A pair of functions for one variable: getter keeps its value for the life of the process,
    // setting reads afresh.
    struct Getter {
        const char* name;
        Parser getter;
        Parser setting;
    };
    const Getter getters[] = {
        {"ORVIX_GE_PHASE_DIAG", ge_phase_diag_enabled, ge_phase_diag_setting},
        {"ORVIX_REALTIME_SPEED_DIAG", realtime_speed_diag_enabled, realtime_speed_diag_setting},
        {"ORVIX_GE_GPU_HW_TRANSFORM", hw_transform_enabled, hw_transform_setting},
        {"ORVIX_GE_GPU_HW_LIT", hw_lit_enabled, hw_lit_setting},
        {"ORVIX_GE_GPU_FORCE_WHITE_VERTEX", force_white_vertex_enabled, force_white_vertex_setting},
        {"ORVIX_GE_GPU_GEOMETRY_DEBUG_COLORS", geometry_debug_colors_enabled, geometry_debug_colors_setting},
        {"ORVIX_GE_GPU_HW_CULL", hw_cull_enabled, hw_cull_setting},
        {"ORVIX_DX12_PACKED_0115", packed_0115_enabled, packed_0115_setting},
        {"ORVIX_GE_VERTEX_CACHE", vertex_cache_enabled, vertex_cache_setting},
        {"ORVIX_GE_DIRECT_NONINDEXED_DRAW", direct_nonindexed_draw_enabled, direct_nonindexed_draw_setting},
    };
    // This comes before the first getter call, because the hardware-transform setting can depend
    // on the settings. They then stay the same through the loop, so only the environment can make
    // a setting differ from its getter.
    get_config() = Config{};
    for (const Getter& g : getters) {
        // Other code in this process may have called the getter before. The next check still holds
        // as long as the variable and the settings read the same now as they did then.
        const bool first = g.getter();
        EXPECT_EQ(first, g.setting()) << g.name << ": the getter's first read differs from its setting";
        bool flipped = false;
        // No single value flips every switch, so three are tried. The phase diagnostics are on for
        // any value, so only removing the variable turns them off; lighting is on when unset and
        // needs "0". For a phase getter that first read false, removal changes nothing, then "1"
        // turns the setting on and the getter must stay false.
        for (const std::optional<std::string>& value :
             {std::optional<std::string>{}, std::optional<std::string>{"1"}, std::optional<std::string>{"0"}}) {
            orvix::test::ScopedEnv env(g.name, value);
            if (g.setting() != first) {
                flipped = true;
                EXPECT_EQ(g.getter(), first) << g.name << "=" << value.value_or("(unset)") << " was read again";
                // One flip is proof enough, and the scoped variable ends with this iteration,
                // before the next switch is tested.
                break;
            }
        }
        // Without this check a switch that no value could flip would pass with its getter never
        // tested.
        EXPECT_TRUE(flipped) << g.name << ": no value turns the setting the other way";
    }
}

// The software raster is skipped only when the settings are loaded, the native GE is on and the
// backend is not Software. The hardware transform needs loaded settings and its own flag, whatever
// the backend: the first row skips nothing but still transforms.
TEST_F(DrawPathSwitches, SettingsDecideWhenTheVariableIsUnsetOrEmpty) {
    struct Case {
        GeBackend backend;
        bool native_ge;
        bool hardware_transform;
        bool loaded;
        bool skip;
        bool transform;
    };
    const Case cases[] = {
        {GeBackend::Software, true, true, true, false, true}, {GeBackend::Software, false, false, true, false, false},
        {GeBackend::DirectX12, true, true, true, true, true}, {GeBackend::DirectX12, false, true, true, false, true},
        {GeBackend::Vulkan, true, false, true, true, false},  {GeBackend::DirectX12, true, true, false, false, false},
    };
    // An empty variable must behave like a missing one here, so the whole table runs once for
    // each.
    for (const std::optional<std::string>& value : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
        if (value && !orvix::test::empty_env_values_supported()) {
            continue;
        }
        orvix::test::ScopedEnv skip("ORVIX_GE_GPU_SKIP_SOFTWARE_RASTER", value);
        orvix::test::ScopedEnv transform("ORVIX_GE_GPU_HW_TRANSFORM", value);
        for (const Case& c : cases) {
            Config& config = get_config();
            // Starts each row from the defaults, so that nothing set for the row before carries
            // over.
            config = Config{};
            config.Rendering.Backend = c.backend;
            config.Rendering.NativeGE = c.native_ge;
            config.Rendering.HardwareTransform = c.hardware_transform;
            // The last row sets both features on but leaves this false, and both must then read as
            // off.
            config.loaded = c.loaded;
            EXPECT_EQ(skip_software_raster_setting(), c.skip) << static_cast<int>(c.backend) << c.native_ge << c.loaded;
            EXPECT_EQ(hw_transform_setting(), c.transform) << c.hardware_transform << c.loaded;
        }
    }
}

// A draw is dropped for one of three reasons, tried here apart: the general setting, a match with
// the buffer presented last, or a match with the buffer on display. The last two have a switch
// each, and the third also needs direct presentation to be active.
TEST(SkipSoftwareRaster, Rule) {
    struct Case {
        SkipRasterInputs in;
        std::uint32_t framebuffer;
        bool skip;
    };
    // The inputs are, in order: backend mode, general skip setting, owned switch, displayed
    // switch, presented address, whether direct presentation is active, and display address. In
    // the fourth row 0xE88008 masked with 0x1FFFF0 is 0x88000 and so matches. In the sixth the
    // display address matches, but direct presentation is inactive, so the draw stays.
    const Case cases[] = {
        {{0, true, true, true, 0x88000, true, 0x88000}, 0x88000, false}, // not the native path
        {{1, true, true, true, 0, false, 0}, 0x88000, true},             // the setting drops every draw
        {{1, false, true, true, 0x88000, false, 0}, 0x88000, true},      // the buffer presented last
        {{1, false, true, true, 0x88000, false, 0}, 0xE88008, true},     // bits outside 0x1FFFF0
        {{1, false, false, true, 0x88000, false, 0}, 0x88000, false},    // owned switch off
        {{1, false, true, true, 0x44000, false, 0x88000}, 0x88000, false},
        {{1, false, true, true, 0, true, 0x88000}, 0x88000, true},   // the buffer on display
        {{1, false, true, false, 0, true, 0x88000}, 0x88000, false}, // displayed switch off
        {{1, false, true, true, 0, true, 0}, 0, false},              // a zero address matches nothing
        {{1, false, false, false, 0x88000, true, 0x88000}, 0x88000, false},
    };
    for (const Case& c : cases) {
        GeRegisterFile registers;
        // Word 0x9C holds the address of the framebuffer that the draw writes to, which the rule
        // compares with the two addresses in the inputs.
        registers.words[0x9C] = c.framebuffer;
        EXPECT_EQ(skip_software_raster(c.in, registers), c.skip) << std::hex << c.framebuffer;
    }
}

// Off the native Direct3D 12 path no draw is skipped, whatever the switches say and whichever buffer the renderer
// showed or shows: every mode but 1 against inputs that skip on the native path. Then the live rule on this host's
// backends.
TEST(SkipSoftwareRaster, NeverOnThisBackend) {
    constexpr std::uint32_t framebuffer = 0x88000;
    GeRegisterFile registers;
    registers.words[0x9C] = framebuffer;
    // The four low bits of the counter stand for the four flags, so all 16 combinations run. Both
    // addresses match the draw in each of them, which leaves the flags alone to decide.
    for (int bits = 0; bits < 16; ++bits) {
        SkipRasterInputs in;
        in.skip_setting = (bits & 1) != 0;
        in.skip_owned = (bits & 2) != 0;
        in.skip_displayed = (bits & 4) != 0;
        in.direct_present_active = (bits & 8) != 0;
        in.presented_address = framebuffer;
        in.display_address = framebuffer;
        in.backend_mode = 1;
        const bool native = skip_software_raster(in, registers);
        // Checks first that the inputs do skip in mode 1, so that the refusals below are due to
        // the mode. With bits 4 the displayed switch is on without direct presentation and nothing
        // is skipped; with bits 12 both are on and the draw is skipped.
        EXPECT_EQ(native, in.skip_setting || in.skip_owned || (in.skip_displayed && in.direct_present_active)) << bits;
        for (const int mode : {0, 2, 3, 255}) {
            in.backend_mode = static_cast<std::uint8_t>(mode);
            EXPECT_FALSE(skip_software_raster(in, registers)) << "mode " << mode << ", inputs " << bits;
        }
    }
    std::string error;
    for (const char* backend : {"software", "directx12", "vulkan"}) {
        // Both variables are in place before the backend is initialised, since the choice is made
        // there. The strict variable is removed so that a value from the host cannot influence the
        // outcome.
        orvix::test::ScopedEnv env("ORVIX_GE_BACKEND", backend);
        orvix::test::ScopedEnv strict("ORVIX_DX12_GE_STRICT", std::nullopt);
        ASSERT_TRUE(initialize_ge_backend(error));
        // The mode is asked for instead of being taken from the name, because what a request ends
        // in depends on the host.
        if (dx12_ge_backend_mode() == 1) {
            continue; // a native path: the rule above decides
        }
        for (const std::uint32_t address : {0u, framebuffer}) {
            registers.words[0x9C] = address;
            EXPECT_FALSE(skip_software_raster_for_draw(registers)) << backend;
        }
    }
}

class DrawConstants : public VertexFixture {};

TEST_F(DrawConstants, WorldSpacePositionsWithIdentityViewAndProjection) {
    // Had this matrix been applied, the combined transform below would have 2, 3 and 4 on its
    // diagonal and not be the identity.
    set_matrix(GeMatrixState::world, {2, 0, 0, 0, 3, 0, 0, 0, 4, 5, 6, 7}); // ignored: positions are in world space
    set_identity(GeMatrixState::view);
    set_matrix(GeMatrixState::projection, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    GeDrawConstants c;
    // A value that the builder must overwrite: the check below expects 1.
    c.draw_id = 9;
    // The first flag says that positions are already in world space, which leaves the world matrix
    // out. The last flag, used in the register test, replaces the texture scale and offset.
    build_draw_constants(c, registers, matrices, true, false);
    const std::array<float, 16> identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(c.transform, identity);
    EXPECT_EQ(c.eye_depth_row, (std::array<float, 4>{0, 0, 1, 0}));
    EXPECT_EQ(c.prim_type, 3u);
    EXPECT_FALSE(c.lighting_folded);
    EXPECT_EQ(c.color_scale, (std::array<float, 4>{1, 1, 1, 1}));
    EXPECT_EQ(c.color_add, (std::array<float, 4>{0, 0, 0, 0}));
    EXPECT_EQ(c.draw_id, 1u);
    EXPECT_EQ(c.staged_count, 0u);
    EXPECT_EQ(c.excess_count, 0u);
}

// The combined matrix takes a model position where the software transform does, and its depth row gives the eye
// depth that the software fog uses.
TEST_F(DrawConstants, TransformMatchesTheSoftwareTransform) {
    // The twelve numbers are the images of the x, y and z axes, three each, followed by the
    // translation. The values are uneven on purpose, so that a transposed matrix or a swapped
    // order of multiplication gives different results.
    set_matrix(GeMatrixState::world, {0.5f, 0.25f, 0, -0.25f, 1, 0.125f, 0, 0.5f, 2, 3, -4, 5});
    set_matrix(GeMatrixState::view, {1, 0, 0.5f, 0, 0.75f, 0, -0.5f, 0, 1.5f, 7, 1, -20});
    set_matrix(GeMatrixState::projection, {1.5f, 0, 0, 0, 0, 2, 0, 0, 0.25f, -0.5f, -1.25f, -1, 3, 1, -2, 0.5f});
    GeVertexLayout layout;
    std::string error;
    ASSERT_TRUE(decode_vertex_type(3 << 7, layout, error)) << error; // float positions
    GeDrawConstants c;
    build_draw_constants(c, registers, matrices, false, false);
    const float points[][3] = {{0, 0, 0}, {1, 2, 3}, {-7.5f, 0.25f, 11}};
    for (const auto& p : points) {
        // Writes the point into guest memory, because the software transform reads its vertex from
        // there while the combined matrix is applied to the same numbers directly.
        putf(vertex_area, {p[0], p[1], p[2]});
        ScreenVertex v;
        ASSERT_TRUE(transform_vertex_software(memory, vertex_area, layout, registers, matrices, v, error)) << error;
        const float want[4] = {v.x, v.y, v.z, v.w};
        for (int i = 0; i < 4; ++i) {
            // The matrix is stored column by column: output row i takes elements i, 4 + i, 8 + i
            // and 12 + i. For the point at the origin only the translation, element 12 + i, is
            // left.
            const float got =
                c.transform[i] * p[0] + c.transform[4 + i] * p[1] + c.transform[8 + i] * p[2] + c.transform[12 + i];
            // The tolerance grows with the expected value but never drops below 1e-4, so results
            // near zero do not fail on rounding.
            EXPECT_NEAR(got, want[i], 1e-4f * (1 + std::fabs(want[i]))) << "row " << i;
        }
        // Eye z: the third row of V W, applied to the model position.
        const float wx = 0.5f * p[0] - 0.25f * p[1] + 0 * p[2] + 3;
        const float wy = 0.25f * p[0] + 1 * p[1] + 0.5f * p[2] - 4;
        const float wz = 0 * p[0] + 0.125f * p[1] + 2 * p[2] + 5;
        // For the origin the world position is (3, -4, 5), so the eye depth is 1.5 + 0 + 7.5 - 20
        // = -11, which must be the last element of the depth row.
        const float eye_z = 0.5f * wx + 0 * wy + 1.5f * wz - 20;
        const float got_z =
            c.eye_depth_row[0] * p[0] + c.eye_depth_row[1] * p[1] + c.eye_depth_row[2] * p[2] + c.eye_depth_row[3];
        EXPECT_NEAR(got_z, eye_z, 1e-4f * (1 + std::fabs(eye_z)));
    }
}

TEST_F(DrawConstants, RegisterFields) {
    set_vec3(0x42, 240, -136, 32000);
    set_vec3(0x45, 2048, 2048, 32768);
    // The offsets count sixteenths of a pixel: 0x7F08 is 32520, which gives 2032.5, and the 1
    // above bit 15 must not add to it.
    registers.words[0x4C] = 0x17F08; // only the low 16 bits: 0x7F08 / 16
    registers.words[0x4D] = 0x8F10;
    set_float(0x48, 2);
    set_float(0x49, 0.5f);
    set_float(0x4A, 0.25f);
    set_float(0x4B, -1);
    set_float(0xCD, 300);
    set_float(0xCE, 0.125f);
    registers.words[0x1C] = 1;
    registers.words[0x1D] = 1;
    registers.words[0x9B] = 1;
    // Hardware culling: ORVIX_GE_GPU_HW_CULL set to anything but the empty text and "0" (read once per run; a second
    // run of this test sets it), and the register's bit 0.
    const char* hw_cull = std::getenv("ORVIX_GE_GPU_HW_CULL");
    // The expected value is worked out from the variable itself, since the getter keeps its first
    // reading and setting the variable here could come too late.
    const bool hw_cull_on = hw_cull != nullptr && *hw_cull != '\0' && std::string_view(hw_cull) != "0";
    GeDrawConstants c;
    build_draw_constants(c, registers, matrices, true, false);
    EXPECT_EQ(c.viewport_scale, (std::array<float, 3>{240, -136, 32000}));
    EXPECT_EQ(c.viewport_center, (std::array<float, 3>{2048, 2048, 32768}));
    EXPECT_EQ(c.screen_offset, (std::array<float, 2>{0x7F08 / 16.0f, 0x8F10 / 16.0f}));
    EXPECT_EQ(c.texture_scale, (std::array<float, 2>{2, 0.5f}));
    EXPECT_EQ(c.texture_offset, (std::array<float, 2>{0.25f, -1}));
    EXPECT_EQ(c.fog, (std::array<float, 2>{300, 0.125f}));
    EXPECT_TRUE(c.clip_enabled);
    // Bit 0 of the register is set, so here the environment switch alone decides.
    EXPECT_EQ(c.hw_cull, hw_cull_on);
    EXPECT_TRUE(c.cull_direction);

    // The registers still hold the scale 2 and 0.5, and c still holds the earlier results, so the
    // builder has to write 1 and 0 over them.
    build_draw_constants(c, registers, matrices, true, true);
    EXPECT_EQ(c.texture_scale, (std::array<float, 2>{1, 1}));
    EXPECT_EQ(c.texture_offset, (std::array<float, 2>{0, 0}));

    registers.words[0x1C] = 0xFFFFFE; // bit 0 alone counts in the three flags
    registers.words[0x1D] = 0xFFFFFE;
    registers.words[0x9B] = 0xFFFFFE;
    build_draw_constants(c, registers, matrices, true, false);
    EXPECT_FALSE(c.clip_enabled);
    // Without bit 0 culling is off even when the environment switch is on.
    EXPECT_FALSE(c.hw_cull);
    EXPECT_FALSE(c.cull_direction);
}

} // namespace
} // namespace mox::test

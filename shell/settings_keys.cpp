// The keys of each settings section: accepted names, value form, target member and the message on rejection.
#include <array>
#include <initializer_list>
#include <span>

#include "shell/settings_file.h"
#include "shell/settings_sections.h"

namespace mox {
namespace {

// One key of a section: its canonical name and aliases, and the conversion that stores the value on success.
struct KeyRule {
    // Compared with == against a key that the reader has already lowercased, so a name with a
    // capital letter here would never match. The list does not own its elements; the tables are
    // brace-initialised at namespace scope, which keeps the elements for the whole run.
    std::initializer_list<std::string_view> names;
    // A plain function pointer, so the lambdas in the tables cannot capture anything and reach the
    // record only through their parameter. False means the value was rejected, and the member must
    // then still hold what it held before.
    bool (*apply)(Config& config, std::string_view value);
    // Reported as it stands after the line number. The limits in this text are written by hand and
    // not tied to those in the apply call, so a changed range has to be changed in both places.
    const char* message;
};

// One accepted spelling of an enum value. The word must be lowercase, because set_word lowercases
// the setting before it compares; several words may carry the same value.
template <typename Enum>
struct Word {
    std::string_view word;
    Enum value;
};

// Parses into a local and assigns only on success, so a rejected value leaves the field at its
// default or at what an earlier line stored. The field may have any type that a bool can be
// assigned to.
template <typename Field>
bool set_bool(std::string_view text, Field& field) {
    bool value = false;
    if (!parse_bool_setting(text, value)) {
        return false;
    }
    field = value;
    return true;
}

// The numeric counterpart of set_bool. The parser needs a std::uint32_t to write to, and the local
// provides one whatever the field's own type is.
template <typename Field>
bool set_uint(std::string_view text, std::uint32_t min, std::uint32_t max, Field& field) {
    std::uint32_t value = 0;
    if (!parse_uint_setting(text, min, max, value)) {
        return false;
    }
    field = value;
    return true;
}

// An unsigned number in min..max that is also one of the listed choices.
bool set_uint_choice(std::string_view text, std::uint32_t min, std::uint32_t max,
                     std::initializer_list<std::uint32_t> choices, std::uint32_t& field) {
    std::uint32_t value = 0;
    if (!parse_uint_setting(text, min, max, value)) {
        return false;
    }
    // The range alone is not enough: with 30..60 and the choices 30 and 60, the value 45 passes
    // the parser and is turned away here. A choice outside min..max could never be reached.
    for (std::uint32_t choice : choices) {
        if (value == choice) {
            field = value;
            return true;
        }
    }
    return false;
}

// The limits are applied by the parser, so HudScale with 0.25 to 1.0 rejects 1.5 and keeps its
// previous value.
template <typename Field>
bool set_float(std::string_view text, float min, float max, Field& field) {
    float value = 0.0f;
    if (!parse_float_setting(text, min, max, value)) {
        return false;
    }
    field = value;
    return true;
}

// Callers name Enum themselves, because it cannot be deduced from the nested braces of the word
// list; Field is deduced from the member.
template <typename Enum, typename Field>
bool set_word(std::string_view text, std::initializer_list<Word<Enum>> words, Field& field) {
    // The whole word has to match, so a prefix such as bi is not taken for bilinear. Case does not
    // matter, but quotes are not removed, and a quoted word therefore matches no entry.
    const std::string word = lowercase_settings_text(trim_settings_text(text));
    for (const Word<Enum>& entry : words) {
        if (entry.word == word) {
            field = entry.value;
            return true;
        }
    }
    return false;
}

using RM = ResolutionMode;

// Mode, scale, width and height are separate keys that fill one Resolution record, and none of
// them looks at the others. A line Scale=3 stores the 3 and leaves the mode as it was, in whatever
// order the lines come.
const KeyRule display_rules[] = {
    {{"enabled"},
     [](Config& c, std::string_view v) { return set_bool(v, c.Display.Enabled); },
     "Display.Enabled expects true/false"},
    {{"resolutionmode", "resolution"},
     [](Config& c, std::string_view v) {
         // Mind the near twins: native selects the desktop mode, while pspnative and nativepsp
         // select the PSP mode.
         return set_word<RM>(v,
                             {{"psp", RM::PSP},
                              {"480x272", RM::PSP},
                              {"pspnative", RM::PSP},
                              {"nativepsp", RM::PSP},
                              {"scale", RM::Scale},
                              {"scaled", RM::Scale},
                              {"custom", RM::Custom},
                              {"desktop", RM::Desktop},
                              {"native", RM::Desktop},
                              {"monitor", RM::Desktop}},
                             c.Display.Resolution.mode);
     },
     "Display.ResolutionMode expects PSP, Scale, Custom or Desktop"},
    {{"scale"},
     [](Config& c, std::string_view v) { return set_uint(v, 1, 8, c.Display.Resolution.scale); },
     "Display.Scale must be between 1 and 8"},
    {{"width"},
     [](Config& c, std::string_view v) { return set_uint(v, 320, 16384, c.Display.Resolution.width); },
     "Display.Width must be between 320 and 16384"},
    {{"height"},
     [](Config& c, std::string_view v) { return set_uint(v, 180, 16384, c.Display.Resolution.height); },
     "Display.Height must be between 180 and 16384"},
    {{"fullscreen", "borderlessfullscreen"},
     [](Config& c, std::string_view v) { return set_bool(v, c.Display.Fullscreen); },
     "Display.Fullscreen expects true/false"},
    {{"aspectratio", "aspectmode"},
     [](Config& c, std::string_view v) {
         using A = AspectMode;
         return set_word<A>(v,
                            {{"preserve", A::Preserve},
                             {"keep", A::Preserve},
                             {"letterbox", A::Preserve},
                             {"stretch", A::Stretch},
                             {"fill", A::Stretch}},
                            c.Display.AspectRatio);
     },
     "Display.AspectRatio expects Preserve or Stretch"},
    {{"upscalefilter", "filter"},
     [](Config& c, std::string_view v) {
         using F = UpscaleFilter;
         return set_word<F>(v,
                            {{"nearest", F::Nearest},
                             {"point", F::Nearest},
                             {"pixel", F::Nearest},
                             {"bilinear", F::Bilinear},
                             {"linear", F::Bilinear},
                             {"smooth", F::Bilinear}},
                            c.Display.UpscaleFilter);
     },
     "Display.UpscaleFilter expects Nearest or Bilinear"},
    {{"integerscale"},
     [](Config& c, std::string_view v) { return set_bool(v, c.Display.IntegerScale); },
     "Display.IntegerScale expects true/false"},
    {{"showfps", "fpscounter"},
     [](Config& c, std::string_view v) { return set_bool(v, c.Display.ShowFPS); },
     "Display.ShowFPS expects true/false"},
    {{"vsync", "verticalsync"},
     [](Config& c, std::string_view v) { return set_bool(v, c.Display.VSync); },
     "Display.VSync expects true/false"},
    {{"hudscale"},
     [](Config& c, std::string_view v) { return set_float(v, 0.25f, 1.0f, c.Display.HudScale); },
     "Display.HudScale must be between 0.25 and 1.0"},
};

// Some names also occur in the display table, such as scale, and the section decides which member
// they reach: Scale=2 under [Rendering] sets the internal scale and leaves the display scale
// alone. The lower limits 480 and 272 are the two sides of the 480x272 mode, whereas the display
// size may go down to 320 by 180.
const KeyRule rendering_rules[] = {
    {{"backend", "renderingbackend"},
     [](Config& c, std::string_view v) {
         using B = GeBackend;
         // A word outside this list, such as software, is rejected with the message below, and the
         // backend already in the record stays.
         return set_word<B>(v,
                            {{"directx12", B::DirectX12},
                             {"dx12", B::DirectX12},
                             {"d3d12", B::DirectX12},
                             {"gpu", B::DirectX12},
                             {"vulkan", B::Vulkan},
                             {"vk", B::Vulkan}},
                            c.Rendering.Backend);
     },
     "Rendering.Backend supports DirectX12 and Vulkan"},
    {{"internalresolutionmode", "internalmode"},
     [](Config& c, std::string_view v) {
         // A separate list from the one for the display mode, so a word added there is not
         // accepted here. The spelling nativepsp, for one, belongs to the display key only.
         return set_word<RM>(v,
                             {{"psp", RM::PSP},
                              {"480x272", RM::PSP},
                              {"pspnative", RM::PSP},
                              {"scale", RM::Scale},
                              {"scaled", RM::Scale},
                              {"custom", RM::Custom},
                              {"desktop", RM::Desktop},
                              {"native", RM::Desktop},
                              {"monitor", RM::Desktop}},
                             c.Rendering.InternalResolution.mode);
     },
     "Rendering.InternalResolutionMode expects PSP, Scale, Custom or Desktop"},
    {{"internalscale", "scale"},
     [](Config& c, std::string_view v) { return set_uint(v, 1, 8, c.Rendering.InternalResolution.scale); },
     "Rendering.InternalScale must be between 1 and 8"},
    {{"internalwidth"},
     [](Config& c, std::string_view v) { return set_uint(v, 480, 16384, c.Rendering.InternalResolution.width); },
     "Rendering.InternalWidth must be between 480 and 16384"},
    {{"internalheight"},
     [](Config& c, std::string_view v) { return set_uint(v, 272, 16384, c.Rendering.InternalResolution.height); },
     "Rendering.InternalHeight must be between 272 and 16384"},
    {{"msaa", "multisampling"},
     [](Config& c, std::string_view v) {
         // The range by itself would let 3 or 6 through; the list leaves only the powers of two up
         // to 16.
         return set_uint_choice(v, 1, 16, {1, 2, 4, 8, 16}, c.Rendering.MSAA);
     },
     "Rendering.MSAA expects 1, 2, 4, 8 or 16"},
    {{"depthprecision", "depthbits"},
     [](Config& c, std::string_view v) {
         // A value such as 20 lies inside the range and is still rejected, because it is not one
         // of the three depths.
         return set_uint_choice(v, 16, 32, {16, 24, 32}, c.Rendering.DepthPrecision);
     },
     "Rendering.DepthPrecision expects 16, 24 or 32"},
    {{"anisotropicfiltering", "anisotropy"},
     [](Config& c, std::string_view v) { return set_uint(v, 1, 16, c.Rendering.AnisotropicFiltering); },
     "Rendering.AnisotropicFiltering must be between 1 and 16"},
    {{"texturelodbias", "mipbias", "lodbias"},
     [](Config& c, std::string_view v) { return set_float(v, -8.0f, 8.0f, c.Rendering.TextureLodBias); },
     "Rendering.TextureLodBias must be between -8 and 8"},
    {{"viewdistance", "drawdistance", "loddistance"},
     [](Config& c, std::string_view v) { return set_float(v, 1.0f, 4.0f, c.Rendering.ViewDistance); },
     "Rendering.ViewDistance must be between 1 and 4"},
    {{"texturecacheentries", "texturecachelimit"},
     [](Config& c, std::string_view v) { return set_uint(v, 256, 32768, c.Rendering.TextureCacheEntries); },
     "Rendering.TextureCacheEntries must be between 256 and 32768"},
    {{"texturecachemb", "texturecachememorymb"},
     [](Config& c, std::string_view v) { return set_uint(v, 32, 2048, c.Rendering.TextureCacheMB); },
     "Rendering.TextureCacheMB must be between 32 and 2048"},
    {{"hardwaretransform"},
     [](Config& c, std::string_view v) { return set_bool(v, c.Rendering.HardwareTransform); },
     "Rendering.HardwareTransform expects true/false"},
    {{"nativege", "dx12gecolor", "directx12gecolor"},
     [](Config& c, std::string_view v) { return set_bool(v, c.Rendering.NativeGE); },
     "Rendering.NativeGE expects true/false"},
    {{"smaa", "antialiasing"},
     [](Config& c, std::string_view v) { return set_bool(v, c.Rendering.SMAA); },
     "Rendering.SMAA expects true/false"},
    {{"experimentalgpucolorpreview", "gpucolorpreview"},
     [](Config& c, std::string_view v) { return set_bool(v, c.Rendering.ExperimentalGpuColorPreview); },
     "Rendering.ExperimentalGpuColorPreview expects true/false"},
    {{"gpugeometrydebugcolors", "geometrydebugcolors"},
     [](Config& c, std::string_view v) { return set_bool(v, c.Rendering.GeometryDebugColors); },
     "Rendering.GeometryDebugColors expects true/false"},
    {{"dumpgpuframevblank", "dumpinternalframevblank"},
     [](Config& c, std::string_view v) {
         // The 64-bit parser writes straight into the member, which therefore has to be a
         // std::uint64_t. It stores only what it accepts, so no local is needed to protect the old
         // value.
         return parse_uint64_setting(v, 0, 1000000000, c.Rendering.DumpGpuFrameVblank);
     },
     "Rendering.DumpGpuFrameVblank must be between 0 and 1000000000"},
};

// The two block counts have the same range and are checked one at a time; neither is compared with
// the other. Volume accepts 0 and goes past 100 up to 400.
const KeyRule audio_rules[] = {
    {{"enabled"},
     [](Config& c, std::string_view v) { return set_bool(v, c.Audio.Enabled); },
     "Audio.Enabled expects true/false"},
    {{"volume"},
     [](Config& c, std::string_view v) { return set_uint(v, 0, 400, c.Audio.Volume); },
     "Audio.Volume must be between 0 and 400 (percent)"},
    {{"diagnostics", "performancelog"},
     [](Config& c, std::string_view v) { return set_bool(v, c.Audio.Diagnostics); },
     "Audio.Diagnostics expects true/false"},
    {{"prebufferblocks"},
     [](Config& c, std::string_view v) { return set_uint(v, 2, 22, c.Audio.PrebufferBlocks); },
     "Audio.PrebufferBlocks must be between 2 and 22"},
    {{"recoveryprebufferblocks"},
     [](Config& c, std::string_view v) { return set_uint(v, 2, 22, c.Audio.RecoveryPrebufferBlocks); },
     "Audio.RecoveryPrebufferBlocks must be between 2 and 22"},
};

const KeyRule timing_rules[] = {
    {{"framerate", "fps", "targetfps"},
     [](Config& c, std::string_view v) {
         // set_uint_choice writes through a std::uint32_t reference, so the number goes into a
         // local first and is converted to the member's type on assignment. A rate of 50 fails the
         // choice test and leaves FrameRate untouched.
         std::uint32_t rate = 0;
         if (!set_uint_choice(v, 30, 60, {30, 60}, rate)) {
             return false;
         }
         c.Timing.FrameRate = rate;
         return true;
     },
     "Timing.FrameRate expects 30 or 60"},
    {{"realtimespeeddiagnostics", "showspeeddiagnostics"},
     [](Config& c, std::string_view v) { return set_bool(v, c.Timing.RealtimeSpeedDiagnostics); },
     "Timing.RealtimeSpeedDiagnostics expects true/false"},
    {{"realtimespeedintervalvblanks", "speedintervalvblanks"},
     [](Config& c, std::string_view v) {
         return parse_uint64_setting(v, 1, 36000, c.Timing.RealtimeSpeedIntervalVblanks);
     },
     "Timing.RealtimeSpeedIntervalVblanks must be between 1 and 36000"},
    {{"uncapped"},
     [](Config& c, std::string_view v) { return set_bool(v, c.Timing.Uncapped); },
     "Timing.Uncapped expects true/false"},
};

// Serves both [Diagnostics] and [Logging]. In this table enabled is an alias of logtofile, so
// Enabled=true under either heading turns on the log file.
const KeyRule diagnostics_rules[] = {
    {{"logtofile", "enabled", "enablelog"},
     [](Config& c, std::string_view v) { return set_bool(v, c.Diagnostics.LogToFile); },
     "Diagnostics.LogToFile expects true/false"},
    {{"logfile", "filename"},
     [](Config& c, std::string_view v) {
         // Comments are already gone at this point, so a line such as LogFile= ; none arrives
         // empty and is rejected, and the earlier name stays.
         if (v.empty()) {
             return false;
         }
         // The view points into the reader's line buffer, which the next line overwrites, so the
         // text has to be copied. Quotes in the line are still part of it.
         c.Diagnostics.LogFile = std::string(v);
         return true;
     },
     "Diagnostics.LogFile must not be empty"},
    {{"flusheveryline", "autoflush"},
     [](Config& c, std::string_view v) { return set_bool(v, c.Diagnostics.FlushEveryLine); },
     "Diagnostics.FlushEveryLine expects true/false"},
};

const KeyRule widescreen_rules[] = {
    {{"enabled"},
     [](Config& c, std::string_view v) { return set_bool(v, c.Widescreen.Enabled); },
     "Widescreen.Enabled expects true/false"},
    {{"aspectratio", "forceaspectratio"},
     [](Config& c, std::string_view v) {
         // The pair 0:0 stands for auto. It cannot clash with a written ratio, because each part
         // of x:y must be at least 1. This test comes before the colon search, which would reject
         // the word.
         if (lowercase_settings_text(trim_settings_text(v)) == "auto") {
             c.Widescreen.AspectRatio = {0, 0};
             return true;
         }
         const std::size_t colon = v.find(':');
         if (v.empty() || colon == std::string_view::npos) {
             return false;
         }
         ForcedAspect aspect;
         // For 21:9 the parts are 21 and 9. With 21:0 the first part is already stored in the
         // local when the second fails, and the record keeps its old ratio.
         if (!parse_uint_setting(v.substr(0, colon), 1, 1000, aspect.x) ||
             !parse_uint_setting(v.substr(colon + 1), 1, 1000, aspect.y)) {
             return false;
         }
         c.Widescreen.AspectRatio = aspect; // both parts together, or neither
         return true;
     },
     "Widescreen.AspectRatio expects 'auto' or 'x:y' (e.g. 21:9)"},
};

// Only the plain options of [Controls] are listed here. Keys that are missing from this table are
// not unknown yet: parse_controls_setting offers them to the binding parsers next.
const KeyRule controls_rules[] = {
    {{"camerastick", "mousecamera"},
     [](Config& c, std::string_view v) { return set_bool(v, c.Controls.CameraStick); },
     "Controls.CameraStick expects true/false"},
    {{"mousesensitivity"},
     [](Config& c, std::string_view v) { return set_uint(v, 1, 100, c.Controls.MouseSensitivity); },
     "Controls.MouseSensitivity must be between 1 and 100"},
    {{"camerasmoothing"},
     [](Config& c, std::string_view v) { return set_uint(v, 0, 100, c.Controls.CameraSmoothing); },
     "Controls.CameraSmoothing must be between 0 and 100"},
    {{"invertcameray"},
     [](Config& c, std::string_view v) { return set_bool(v, c.Controls.InvertCameraY); },
     "Controls.InvertCameraY expects true/false"},
    {{"pedcamerauplimitdegrees", "pedcamerauplimit"},
     [](Config& c, std::string_view v) { return set_uint(v, 10, 85, c.Controls.PedCameraUpLimitDegrees); },
     "Controls.PedCameraUpLimitDegrees must be between 10 and 85"},
    {{"autoaim"},
     [](Config& c, std::string_view v) { return set_bool(v, c.Controls.AutoAim); },
     "Controls.AutoAim expects true/false"},
    {{"moderncontrolscheme"},
     [](Config& c, std::string_view v) { return set_bool(v, c.Controls.ModernControlScheme); },
     "Controls.ModernControlScheme expects true/false"},
};

// Applies the key's rule; false when the key is not in the table.
bool apply_rule(std::span<const KeyRule> rules, Config& config, std::string_view key, std::string_view value,
                std::uint64_t line) {
    // A linear search over the rules and their aliases that stops at the first equal name. If a
    // name stood in two rules of one table, the later rule would never be reached through it.
    for (const KeyRule& rule : rules) {
        for (std::string_view name : rule.names) {
            if (name == key) {
                if (!rule.apply(config, value)) {
                    add_config_error(config, line, rule.message);
                }
                // Also returned after a rejected value. The result says that the key is known,
                // which keeps the caller from reporting the same line a second time as an unknown
                // key.
                return true;
            }
        }
    }
    return false;
}

// The key arrives lowercased, so FooBar in the file is named foobar in the message.
void report_unknown_key(Config& config, std::uint64_t line, const char* section, std::string_view key) {
    add_config_error(config, line, std::string("unknown ") + section + " key '" + std::string(key) + "'");
}

// The table is passed as a reference template argument, which keeps its array type and with it the
// length that the span in apply_rule is built from. A pointer to the first rule would lose that
// length.
template <const auto& Rules>
void table_section(Config& config, std::string_view key, std::string_view value, std::uint64_t line,
                   const char* label) {
    if (!apply_rule(Rules, config, key, value, line)) {
        report_unknown_key(config, line, label, key);
    }
}

// The wrappers for single tables exist to fit the section list: its handlers are called with
// record, key, value and line, while table_section also needs a table and a label.
void display_section(Config& c, std::string_view k, std::string_view v, std::uint64_t n) {
    table_section<display_rules>(c, k, v, n, "[Display]");
}
void rendering_section(Config& c, std::string_view k, std::string_view v, std::uint64_t n) {
    table_section<rendering_rules>(c, k, v, n, "[Rendering]");
}
void audio_section(Config& c, std::string_view k, std::string_view v, std::uint64_t n) {
    table_section<audio_rules>(c, k, v, n, "[Audio]");
}
void timing_section(Config& c, std::string_view k, std::string_view v, std::uint64_t n) {
    table_section<timing_rules>(c, k, v, n, "[Timing]");
}
void diagnostics_section(Config& c, std::string_view k, std::string_view v, std::uint64_t n) {
    // The label is fixed, so an unknown key under [Logging] is reported as a [Diagnostics] key
    // too.
    table_section<diagnostics_rules>(c, k, v, n, "[Diagnostics]");
}
// Doing nothing means that no key or value in these sections can be wrong. A line without an
// equals sign is still reported, because the reader checks for it before it looks up the section.
void ignored_section(Config&, std::string_view, std::string_view, std::uint64_t) {}

// Sections of other tools that share the file: every key is accepted and ignored.
const SectionRule sections[] = {
    {"display", display_section},
    {"rendering", rendering_section},
    {"audio", audio_section},
    {"timing", timing_section},
    {"diagnostics", diagnostics_section},
    {"logging", diagnostics_section},
    {"widescreen", parse_widescreen_setting},
    {"controls", parse_controls_setting},
    {"haloset", ignored_section},
    {"halo set", ignored_section},
    {"lodlights", ignored_section},
    {"lod lights", ignored_section},
    {"trafficlights", ignored_section},
    {"traffic lights", ignored_section},
    {"blinkinglights", ignored_section},
    {"blinking lights", ignored_section},
    {"lumenta", ignored_section},
    {"heliheight", ignored_section},
    {"heli height", ignored_section},
    {"drawdistance", ignored_section},
    {"draw distance", ignored_section},
    {"simulatehdr", ignored_section},
    {"simulate hdr", ignored_section},
};

} // namespace

// Outside the unnamed namespace because settings_file.h declares it, unlike the handlers above.
void parse_widescreen_setting(Config& config, std::string_view key, std::string_view value, std::uint64_t line) {
    table_section<widescreen_rules>(config, key, value, line, "[Widescreen]");
}

void parse_controls_setting(Config& config, std::string_view key, std::string_view value, std::uint64_t line) {
    // The option table has the first say, so a binding with the same name as one of its keys would
    // never reach the parsers below. A rejected option ends here as well, with its error already
    // recorded.
    if (apply_rule(controls_rules, config, key, value, line)) {
        return;
    }
    std::string message;
    // Tried in order until one returns true; the rest are then skipped. True can come with a
    // message, which becomes the error for this line, so a parser that claims a key also decides
    // what is said about its value.
    if (parse_key_binding(config.bindings, key, value, message) ||
        parse_pad_binding(config.bindings, key, value, message) ||
        parse_stick_mode(config.bindings, key, value, message)) {
        if (!message.empty()) {
            add_config_error(config, line, message);
        }
        return;
    }
    // Reached only when the table and all three parsers have declined the key.
    report_unknown_key(config, line, "[Controls]", key);
}

// Expects the name lowercased and trimmed at its ends, as settings_section_header returns it.
// Blanks inside a name are kept, which is why haloset and halo set are separate entries. The
// pointer refers to a constant table and stays valid for the whole run; an empty name matches no
// entry and gives null.
const SectionRule* find_settings_section(std::string_view name) {
    for (const SectionRule& section : sections) {
        if (section.name == name) {
            return &section;
        }
    }
    return nullptr;
}

} // namespace mox

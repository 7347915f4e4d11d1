#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvix::translator {

// The host hook sites as data: where in the one game's code the translation calls a hook of the host shell, with
// which values, and what it does with the result. The translator reads the table (the game's own, built in, or a file
// given to it), applies each site only where the instruction words its entry names match, and writes the sites into
// the unit bodies. The text form is described in game_sites.txt.

// What a hook takes and gives.
enum class HookValue : std::uint8_t {
    None,
    Float,   // single precision
    U32,     // unsigned 32-bit
    I32,     // signed 32-bit
    Flag,    // a truth value (bool or one byte)
    View,    // the unit's HotState
    Runtime, // the Runtime
};

struct HookSignature {
    const char* name;
    HookValue result;
    HookValue params[2];
    std::uint8_t param_count;
    bool reaches_memory; // reads or writes guest memory: the body's registers are spilled first
};

// The hooks of translated code (translation/host_hooks.h); null for an unknown name.
const HookSignature* find_hook(std::string_view name);

// An instruction word as an entry names it: it matches when its bits under mask equal those of value.
struct WordPattern {
    std::uint32_t value = 0;
    std::uint32_t mask = 0xFFFFFFFF;
    bool matches(std::uint32_t word) const { return ((word ^ value) & mask) == 0; }
};

enum class PlaceKind : std::uint8_t {
    At,       // before the instruction at each address
    Slot,     // in the delay slot of the call that returns to the address, before the slot's instruction
    Call,     // before the call that returns to the address: after its delay slot, before the transfer
    Block,    // in the block (a label's code) at the address: at its start, or before or after an instruction of it
    Function, // the function at the address is replaced: the statements, then a return to ra
};

enum class BlockAnchor : std::uint8_t { Start, Before, After };

struct SitePlace {
    PlaceKind kind = PlaceKind::At;
    std::vector<std::uint32_t> addresses; // At: one or more (one shared site); every other kind: one
    BlockAnchor anchor = BlockAnchor::Start;
    WordPattern anchor_word;                 // Block before or after: the first instruction of the block that matches
    std::optional<WordPattern> skip_through; // the guest instructions from the site through this one are replaced
};

// The word at an address must match.
struct WordCheck {
    std::uint32_t address = 0;
    WordPattern word;
};

// A value a hook is given.
struct Operand {
    enum class Kind : std::uint8_t {
        Gpr,     // a general register
        Fpr,     // a float register
        Bits,    // a float constant (its bits)
        FloatAt, // the float at reg + value, read through the load path
        WordAt,  // the word at reg + value, read through the load path
        Runtime, // rt
        View,    // the unit's HotState
    };
    Kind kind = Kind::Gpr;
    unsigned reg = 0;
    std::uint32_t value = 0;
};

struct HookCall {
    const HookSignature* hook = nullptr;
    std::vector<Operand> args;
};

// One change an if statement makes when its condition holds.
struct Effect {
    enum class Kind : std::uint8_t {
        SetGpr,         // reg = value
        SetGprFromHook, // reg = hook()
        SetFpr,         // reg = the float of bits value
        ScaleFpr,       // reg = reg x the float of bits value
        StoreWord,      // the word value at address, through the store path
        StoreByte,      // the byte value at address
        Goto,           // execution goes on at address (an instruction of the same unit)
        GotoLoopExit,   // execution goes on past the loop whose test follows the site
        TakeBranch,     // the conditional branch at the site is taken whatever its condition
    };
    Kind kind = Kind::SetGpr;
    unsigned reg = 0;
    std::uint32_t address = 0;
    std::uint32_t value = 0;
    const HookSignature* hook = nullptr;
};

// hook() (or !hook()), optionally and-ed with a general register being 0.
struct Condition {
    const HookSignature* hook = nullptr;
    bool negated = false;
    int zero_gpr = -1;
};

// f = hook(args)
struct AssignFloat {
    unsigned reg = 0;
    HookCall call;
};
// f *= hook()
struct ScaleFloat {
    unsigned reg = 0;
    const HookSignature* hook = nullptr;
};
// hook(args)
struct CallHook {
    HookCall call;
};
struct IfStatement {
    Condition condition;
    std::vector<Effect> effects;
};
// The aim-target routine (translation/hook_routines.h): record and candidate registers, the result register, and
// where it finds its values.
struct AimTarget {
    unsigned record = 0, candidate = 0, result = 0;
    std::uint32_t index = 0, ids = 0, id_stride = 0, x = 0, z = 0, threshold = 0, function = 0, slot = 0, slots = 0,
                  slot_stride = 0, angle = 0, angle2 = 0;
};
// reg set = 1 when auto-aim is off and the record's candidate is one it leaves alone.
struct AimDisabledFor {
    unsigned record = 0, set = 0;
    std::uint32_t index = 0, ids = 0, id_stride = 0;
};
// result = the button halfword of the input record (translation/hook_routines.h).
struct ButtonHalfword {
    unsigned record = 0, result = 0;
    std::uint32_t offset = 0;
    const HookSignature* scheme = nullptr; // the control-scheme offset hook
    const HookSignature* flag = nullptr;   // the host button flag hook
};
// The camera blend with the smoothing hook's weight.
struct CameraBlend {
    unsigned weight = 0, rest = 0, value = 0, target = 0;
};

using Statement = std::variant<AssignFloat, ScaleFloat, CallHook, IfStatement, AimTarget, AimDisabledFor,
                               ButtonHalfword, CameraBlend>;

struct Site {
    std::string feature;
    std::uint32_t unit = 0;
    SitePlace place;
    std::vector<WordCheck> words;
    std::vector<WordPattern> with; // each found in the straight-line code around the place
    std::vector<Statement> statements;
    unsigned line = 0; // in the table's text

    // The entry names instruction words of its own (a block anchor counts).
    bool names_words() const { return !words.empty() || !with.empty() || place.anchor != BlockAnchor::Start; }
};

struct SiteTable {
    std::string source; // the file it was read from, or "the built-in table"
    std::vector<Site> sites;
    std::vector<std::string> features; // in the order of their first site
};

// Reads a table; Error naming the source and line for anything it does not understand.
SiteTable parse_site_table(std::string_view text, const std::string& source);

// The game's table, built into the translator.
std::string_view builtin_site_table_text();

// The hooks a site calls, in the order of its code: a hook called on several paths counts once per call.
std::vector<std::string> site_hooks(const Site& site);

// "at 0x088513C8", "call 0x089C3144", "block 0x0883CC38", ...: the place as the table names it.
std::string describe_place(const SitePlace& place);

} // namespace orvix::translator

/*
 * Parses the text of a site table, one line at a time, into sites that each have a feature, a
 * unit, a place, words to match and statements to run. parse_site_table gives each line to a fresh
 * Lexer, whose single token of lookahead drives the small functions that read operands, effects,
 * conditions and hook calls. These check every hook name against one fixed table of signatures, so
 * a wrong name, argument count or kind stops the parse with an Error that names the source and
 * line. A site stays open across lines and passes through finish when the next site line or the
 * end of the text closes it. The resulting sites point at entries of the hook table and do not own
 * them.
 */
#include "translation/translator/site_table.h"

#include <array>
#include <bit>
#include <charconv>
#include <map>
#include <type_traits>

#include "base/error.h"
#include "base/format_hex.h"
#include "translation/translator/program_image.h"

namespace orvix::translator {
namespace {

using V = HookValue;

// clang-format off
constexpr HookSignature hooks[] = {
    {"apply_widescreen_hud_factor",    V::Float, {V::Float},          1, false},
    {"scale_by_widescreen_hud_factor", V::Float, {V::Float},          1, false},
    {"latch_hud_range_start",          V::None,  {},                  0, true},
    {"latch_hud_range_end",            V::None,  {},                  0, true},
    {"view_distance",                  V::Float, {},                  0, false},
    {"mouse_axis_x_rate",              V::Float, {V::Float, V::Float}, 2, false},
    {"mouse_axis_y_rate",              V::Float, {V::Float, V::Float}, 2, false},
    {"mouse_axis_x_raw",               V::Float, {V::Float},          1, false},
    {"mouse_axis_y_raw",               V::Float, {V::Float},          1, false},
    {"mouse_axis_x",                   V::Float, {V::Float},          1, false},
    {"mouse_axis_y",                   V::Float, {V::Float},          1, false},
    {"mouse_axis_x_scaled",            V::Float, {V::Float, V::Float}, 2, false},
    {"mouse_axis_y_scaled",            V::Float, {V::Float, V::Float}, 2, false},
    {"apply_camera_smoothing",         V::Float, {V::Float},          1, false},
    {"mouse_activity_stamp",           V::None,  {},                  0, false},
    {"auto_aim_enabled",               V::Flag,  {},                  0, false},
    {"auto_aim_disabled_for",          V::Flag,  {V::U32},            1, false},
    {"set_aim_flags",                  V::None,  {V::Flag},           1, false},
    {"flag_without_auto_aim",          V::Flag,  {},                  0, false},
    {"mouse_camera_enabled",           V::Flag,  {},                  0, false},
    {"host_stick_x",                   V::I32,   {},                  0, false},
    {"host_stick_y",                   V::I32,   {},                  0, false},
    {"control_scheme_bit_a",           V::U32,   {},                  0, false},
    {"control_scheme_bit_b",           V::U32,   {},                  0, false},
    {"host_button_flag_a",             V::Flag,  {},                  0, false},
    {"host_button_flag_b",             V::Flag,  {},                  0, false},
    {"stamp_guest_activity",           V::None,  {},                  0, false},
    {"probe_indexed_record_flag",      V::Flag,  {V::View},           1, true},
    {"set_guest_option_value",         V::None,  {V::Runtime, V::U32}, 2, true},
    {"high_frame_rate_enabled",        V::Flag,  {},                  0, false},
};
// clang-format on

constexpr std::array<const char*, 32> gpr_names = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                                   "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                                   "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

// --- Tokens of one line ---

struct Token {
    // End is the default kind, so a freshly reset Token already means that the line has run out.
    enum class Kind : std::uint8_t { Name, Number, Punct, End } kind = Kind::End;
    std::string text;
    std::uint32_t value = 0; // Number: the integer, or the float's bits when is_float
    bool is_float = false;
};

// Compares plain character ranges, so the result does not depend on the locale. Neither '-' nor
// '.' counts here; the lexer decides about those from what surrounds them.
bool name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool name_char(char c) { return name_start(c) || (c >= '0' && c <= '9'); }
bool digit(char c) { return c >= '0' && c <= '9'; }

// Splits one line into tokens and always holds the next one, so a caller can look at it before
// choosing what to parse. It keeps a view of the line and a reference to the location string, so
// both must outlive it. The constructor reads the first token and can therefore throw already.
class Lexer {
public:
    Lexer(std::string_view text, const std::string& where) : text_(text), where_(where) { advance(); }

    const Token& peek() const { return token_; }
    // At the end of the line this returns the End token and stays there, so taking too often does
    // no harm; the caller's check of the token's kind reports the error.
    Token take() {
        Token t = token_;
        advance();
        return t;
    }
    bool at_end() const { return token_.kind == Token::Kind::End; }
    bool next_is(std::string_view punct) const { return token_.kind == Token::Kind::Punct && token_.text == punct; }
    // Consumes the token only on a match. Optional parts of the grammar rest on this: after a
    // false result the same token is still there for the next attempt.
    bool accept(std::string_view punct) {
        if (!next_is(punct)) {
            return false;
        }
        advance();
        return true;
    }
    void expect(std::string_view punct) {
        if (!accept(punct)) {
            fail("expected \"" + std::string(punct) + "\"");
        }
    }
    std::string name() {
        if (token_.kind != Token::Kind::Name) {
            fail("expected a name");
        }
        return take().text;
    }
    std::uint32_t integer() {
        // The minus sign is a token of its own, and the negation is done modulo 2^32: -4 becomes
        // 0xFFFFFFFC. The result is a bit pattern without a signed range check, so a caller that
        // wants a smaller range must test it, as effect does for bytes.
        bool negative = accept("-");
        if (token_.kind != Token::Kind::Number || token_.is_float) {
            fail("expected an integer");
        }
        const std::uint32_t v = take().value;
        return negative ? 0u - v : v;
    }
    // A float constant: decimal with a point (240.0, -0.5) or its bits in hexadecimal (0x3FE38E39).
    std::uint32_t float_bits() {
        const bool negative = accept("-");
        // A number with neither a point nor a 0x prefix is refused, since 240 could mean the value
        // 240.0 or the bit pattern 240. A minus is refused before hexadecimal, where the sign is
        // already one of the bits.
        const bool hex = token_.text.size() > 2 && (token_.text[1] == 'x' || token_.text[1] == 'X');
        if (token_.kind != Token::Kind::Number || (!token_.is_float && !hex) || (negative && hex)) {
            fail("expected a float: decimal with a point, or its bits in hexadecimal");
        }
        const std::uint32_t bits = take().value;
        // Flipping the top bit negates the float without arithmetic: 0.5 is 0x3F000000 and -0.5
        // becomes 0xBF000000. It also keeps the sign of -0.0.
        return negative ? bits ^ 0x80000000u : bits;
    }
    WordPattern word() {
        WordPattern w;
        w.value = integer();
        if (accept("/")) {
            w.mask = integer();
        }
        // Clears the value bits that the mask ignores, so a pattern can be compared directly with
        // a masked word. For example 0x3C011234/0xFFFF0000 is kept as value 0x3C010000. Without
        // this, a stray bit outside the mask would make such a comparison fail for every word.
        w.value &= w.mask;
        return w;
    }
    // Each finished line must end here; otherwise extra tokens after a valid statement would be
    // silently ignored.
    void end() {
        if (!at_end()) {
            fail("unexpected \"" + token_.text + "\"");
        }
    }
    // The message quotes the token now being looked at. A caller that has already taken the wrong
    // name is one token further on, which is why such callers put the name into their own text.
    [[noreturn]] void fail(const std::string& what) const {
        throw Error(where_ + ": " + what + (at_end() ? " at the end of the line" : " near \"" + token_.text + "\""));
    }

private:
    void advance() {
        // The reset after the blanks makes the token End when no text is left, and it also clears
        // value and is_float, so nothing of the previous number carries over into the next token.
        while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) {
            ++pos_;
        }
        token_ = Token{};
        if (pos_ >= text_.size()) {
            return;
        }
        const char c = text_[pos_];
        if (name_start(c)) {
            // The character after a '-' decides: skip-through is one name, while a0-4 gives a0,
            // '-' and 4, which the operand form [a0-4] depends on.
            std::size_t end = pos_;
            // A '-' joins two words of one name (loop-exit, skip-through), never a name and a number.
            while (end < text_.size() && (name_char(text_[end]) || (text_[end] == '-' && end + 1 < text_.size() &&
                                                                    name_start(text_[end + 1])))) {
                ++end;
            }
            token_.kind = Token::Kind::Name;
            token_.text = std::string(text_.substr(pos_, end - pos_));
            pos_ = end;
            return;
        }
        if (digit(c)) {
            number();
            return;
        }
        // Longer marks must stand before their own prefixes. If "=" came before "==", the test of
        // a register against 0 would be read as two "=" tokens and expect("==") would fail.
        for (const std::string_view p :
             {"&&", "==", "*=", "(", ")", ",", "[", "]", "+", "-", ":", ";", "!", "=", "/"}) {
            if (text_.substr(pos_, p.size()) == p) {
                token_.kind = Token::Kind::Punct;
                token_.text = std::string(p);
                pos_ += p.size();
                return;
            }
        }
        token_.text = std::string(1, c);
        fail("unexpected character");
    }

    void number() {
        // Takes every letter, digit, underscore and point that follows, so that 12ab is one bad
        // number and not a number followed by a name. A signed exponent does not fit this rule:
        // 1.5e-3 is cut at the '-' and then refused, while 1.5e3 is read.
        std::size_t end = pos_;
        while (end < text_.size() && (name_char(text_[end]) || text_[end] == '.')) {
            ++end;
        }
        const std::string_view t = text_.substr(pos_, end - pos_);
        token_.kind = Token::Kind::Number;
        token_.text = std::string(t);
        pos_ = end;
        std::from_chars_result r{};
        // std::from_chars does not accept a 0x prefix, so the prefix is stepped over. Other
        // integers are read in base 10 even with leading zeros: 010 is ten.
        if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
            r = std::from_chars(t.data() + 2, t.data() + t.size(), token_.value, 16);
        } else if (t.find('.') != std::string_view::npos) {
            float f = 0;
            r = std::from_chars(t.data(), t.data() + t.size(), f);
            token_.value = std::bit_cast<std::uint32_t>(f);
            token_.is_float = true;
        } else {
            r = std::from_chars(t.data(), t.data() + t.size(), token_.value, 10);
        }
        // Both tests are needed. The error code catches values out of range, such as 0x100000000,
        // and the end pointer catches text that is only partly a number, such as 0x12G.
        if (r.ec != std::errc() || r.ptr != t.data() + t.size()) {
            fail("not a 32-bit number");
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    const std::string& where_;
    Token token_;
};

// --- Registers, hooks and operands ---

std::optional<unsigned> gpr_number(std::string_view name) {
    // The position in gpr_names is the register number, so the order of that table matters: a0
    // gives 4 and sp gives 29.
    for (unsigned i = 0; i < gpr_names.size(); ++i) {
        if (name == gpr_names[i]) {
            return i;
        }
    }
    return std::nullopt;
}

// Accepts f0 to f31 in one spelling each, so f05 and f32 are refused. The name fp also starts with
// 'f' but has no digits, so it fails here and is left for gpr_number; callers can therefore try
// the float registers first.
std::optional<unsigned> fpr_number(std::string_view name) {
    if (name.size() < 2 || name.size() > 3 || name[0] != 'f') {
        return std::nullopt;
    }
    unsigned n = 0;
    const auto r = std::from_chars(name.data() + 1, name.data() + name.size(), n);
    if (r.ec != std::errc() || r.ptr != name.data() + name.size() || n > 31 || (name.size() == 3 && name[1] == '0')) {
        return std::nullopt;
    }
    return n;
}

unsigned gpr(Lexer& in) {
    const std::string n = in.name();
    const auto r = gpr_number(n);
    if (!r) {
        in.fail("\"" + n + "\" is no general register");
    }
    return *r;
}

const HookSignature& hook_named(Lexer& in, const std::string& name) {
    const HookSignature* h = find_hook(name);
    if (h == nullptr) {
        in.fail("\"" + name + "\" is no hook of translated code");
    }
    return *h;
}

// name(): a hook without arguments whose result is of the given kind.
const HookSignature* nullary_hook(Lexer& in, const std::string& name, std::initializer_list<HookValue> results) {
    const HookSignature& h = hook_named(in, name);
    in.expect("(");
    in.expect(")");
    // The caller lists the result kinds it can use, and one match is enough. A hook that has
    // parameters is refused even when its result fits, because the parentheses were required to be
    // empty.
    bool fits = false;
    for (const HookValue r : results) {
        fits = fits || h.result == r;
    }
    if (h.param_count != 0 || !fits) {
        in.fail("the hook " + name + " does not fit here");
    }
    return &h;
}

Operand operand(Lexer& in) {
    Operand o;
    // The sign and offset are mandatory, so a plain register address is written [a0+0]. The offset
    // is kept as 32 bits modulo 2^32: [a0-4] stores 0xFFFFFFFC.
    if (in.accept("[")) {
        o.reg = gpr(in);
        if (in.accept("+")) {
            o.value = in.integer();
        } else {
            in.expect("-");
            o.value = 0u - in.integer();
        }
        in.expect("]");
        o.kind = Operand::Kind::WordAt; // the parameter's kind decides between word and float
        return o;
    }
    // A constant operand is read as a float's bits, so a plain integer such as 5 fails here. No
    // other constant form exists for arguments.
    if (in.peek().kind == Token::Kind::Number || in.next_is("-")) {
        o.kind = Operand::Kind::Bits;
        o.value = in.float_bits();
        return o;
    }
    // The two reserved words are tested before the register names. Neither is a register name, so
    // they hide nothing.
    const std::string n = in.name();
    if (n == "rt") {
        o.kind = Operand::Kind::Runtime;
    } else if (n == "hot") {
        o.kind = Operand::Kind::View;
    } else if (const auto f = fpr_number(n)) {
        o.kind = Operand::Kind::Fpr;
        o.reg = *f;
    } else if (const auto g = gpr_number(n)) {
        o.kind = Operand::Kind::Gpr;
        o.reg = *g;
    } else {
        in.fail("\"" + n + "\" is no operand");
    }
    return o;
}

// The arguments of a hook call, checked against its parameters.
HookCall hook_call(Lexer& in, const std::string& name) {
    HookCall call;
    call.hook = &hook_named(in, name);
    in.expect("(");
    if (!in.accept(")")) {
        do {
            call.args.push_back(operand(in));
        } while (in.accept(","));
        in.expect(")");
    }
    // The count is settled before the loop below, which uses each argument's position as an index
    // into the hook's params.
    if (call.args.size() != call.hook->param_count) {
        in.fail("the hook " + name + " takes " + std::to_string(call.hook->param_count) + " arguments");
    }
    for (std::size_t i = 0; i < call.args.size(); ++i) {
        Operand& a = call.args[i];
        const HookValue p = call.hook->params[i];
        bool fits = false;
        // An operand such as [a0+8] does not say what lies in memory, so it starts as WordAt and
        // becomes FloatAt when the parameter is a float; for a U32 parameter it stays WordAt.
        switch (p) {
        case V::Float:
            if (a.kind == Operand::Kind::WordAt) {
                a.kind = Operand::Kind::FloatAt;
            }
            fits = a.kind == Operand::Kind::Fpr || a.kind == Operand::Kind::Bits || a.kind == Operand::Kind::FloatAt;
            break;
        // Constants are read as Bits, which is accepted for floats only, so an integer parameter
        // takes a general register or a memory word.
        case V::U32: fits = a.kind == Operand::Kind::Gpr || a.kind == Operand::Kind::WordAt; break;
        case V::Runtime: fits = a.kind == Operand::Kind::Runtime; break;
        case V::View: fits = a.kind == Operand::Kind::View; break;
        // No operand fits these kinds. A hook with a Flag parameter, such as set_aim_flags,
        // therefore cannot be called from a statement line; it is reached through the aim_target
        // routine.
        case V::Flag:
        case V::I32:
        case V::None: break;
        }
        if (!fits) {
            in.fail("argument " + std::to_string(i + 1) + " does not fit the hook " + name);
        }
    }
    return call;
}

// Reads one effect, choosing its form by the first name: goto, take branch, word or byte, then a
// float register, then a general register. A name that matches none of these ends in the register
// branch and is refused there.
Effect effect(Lexer& in) {
    Effect e;
    const std::string n = in.name();
    if (n == "goto") {
        // The kind of the next token separates the two targets: loop-exit comes from the lexer as
        // one name, and anything else must be an integer address.
        if (in.peek().kind == Token::Kind::Name) {
            if (in.name() != "loop-exit") {
                in.fail("goto takes an address or loop-exit");
            }
            e.kind = Effect::Kind::GotoLoopExit;
        } else {
            e.kind = Effect::Kind::Goto;
            e.address = in.integer();
        }
        return e;
    }
    if (n == "take") {
        if (in.name() != "branch") {
            in.fail("expected \"take branch\"");
        }
        e.kind = Effect::Kind::TakeBranch;
        return e;
    }
    if (n == "word" || n == "byte") {
        e.kind = n == "word" ? Effect::Kind::StoreWord : Effect::Kind::StoreByte;
        e.address = in.integer();
        in.expect("=");
        e.value = in.integer();
        // The value is unsigned, so a negative one is refused too: -1 arrives as 0xFFFFFFFF. The
        // byte must be written as 255 or 0xFF.
        if (e.kind == Effect::Kind::StoreByte && e.value > 0xFF) {
            in.fail("a byte holds 0 to 255");
        }
        return e;
    }
    if (const auto f = fpr_number(n)) {
        e.reg = *f;
        // Assumes scaling and switches to a plain set when "*=" is absent, so f12 *= 0.5 and f12 =
        // 0.5 share the reading of the constant.
        e.kind = Effect::Kind::ScaleFpr;
        if (!in.accept("*=")) {
            in.expect("=");
            e.kind = Effect::Kind::SetFpr;
        }
        e.value = in.float_bits();
        return e;
    }
    const auto g = gpr_number(n);
    // Register zero reads as 0 whatever is written to it, so an effect that sets it would do
    // nothing and is treated as a mistake.
    if (!g || *g == 0) {
        in.fail("\"" + n + "\" is no effect");
    }
    e.reg = *g;
    in.expect("=");
    // A name after "=" must be a hook without arguments whose result fits an integer register;
    // otherwise an integer constant is expected. Copying one register to another is not a form of
    // this grammar.
    if (in.peek().kind == Token::Kind::Name) {
        e.kind = Effect::Kind::SetGprFromHook;
        e.hook = nullary_hook(in, in.name(), {V::I32, V::U32, V::Flag});
    } else {
        e.kind = Effect::Kind::SetGpr;
        e.value = in.integer();
    }
    return e;
}

// Reads the rest of "if [!]hook() [&& reg == 0]: effect; effect". The loop reads at least one
// effect, so the effects are never empty, and finish relies on that when it looks at the last one.
IfStatement if_statement(Lexer& in) {
    IfStatement s;
    s.condition.negated = in.accept("!");
    s.condition.hook = nullary_hook(in, in.name(), {V::Flag});
    if (in.accept("&&")) {
        s.condition.zero_gpr = static_cast<int>(gpr(in));
        in.expect("==");
        if (in.integer() != 0) {
            in.fail("a register is tested against 0 only");
        }
    }
    in.expect(":");
    do {
        s.effects.push_back(effect(in));
    } while (in.accept(";"));
    // Checks every effect but the last, because effects written after a jump would not be reached.
    // The last one may be of any kind.
    for (std::size_t i = 0; i + 1 < s.effects.size(); ++i) {
        const Effect::Kind k = s.effects[i].kind;
        if (k == Effect::Kind::Goto || k == Effect::Kind::GotoLoopExit || k == Effect::Kind::TakeBranch) {
            in.fail("a goto or take branch ends its statement");
        }
    }
    return s;
}

// key=value arguments of a routine, each used exactly once.
class RoutineArgs {
public:
    // Reads the whole list before any key is asked for, so the keys may stand in any order on the
    // line. The getters then remove what they use, and done() must come last to report keys that
    // nobody asked for.
    RoutineArgs(Lexer& in, const std::string& routine) : in_(in), routine_(routine) {
        in.expect("(");
        if (!in.accept(")")) {
            do {
                const std::string key = in.name();
                in.expect("=");
                if (values_.count(key) != 0) {
                    in.fail(routine + " names " + key + " twice");
                }
                // Stores exactly one token as the value and leaves its kind to the getter. A
                // negative number is two tokens, so id_stride=-4 fails at the check for the comma
                // or the closing parenthesis.
                values_[key] = in.take();
            } while (in.accept(","));
            in.expect(")");
        }
    }
    unsigned gpr(const std::string& key) {
        const auto r = gpr_number(name(key));
        if (!r) {
            fail(key + " must be a general register");
        }
        return *r;
    }
    unsigned fpr(const std::string& key) {
        const auto r = fpr_number(name(key));
        if (!r) {
            fail(key + " must be a float register");
        }
        return *r;
    }
    std::uint32_t number(const std::string& key) {
        // Gives the token's raw 32 bits: 240 yields the integer 240, while 240.0 yields the
        // float's bits, 0x43700000. The spelling in the table thus decides which of the two the
        // routine receives.
        const Token t = take(key);
        if (t.kind != Token::Kind::Number) {
            fail(key + " must be a number");
        }
        return t.value;
    }
    const HookSignature* hook(const std::string& key, HookValue result) {
        // Here a hook is written as a bare name without parentheses, so its lack of parameters has
        // to be checked against the signature.
        const std::string n = name(key);
        const HookSignature* h = find_hook(n);
        if (h == nullptr || h->result != result || h->param_count != 0) {
            fail(key + " must name a hook of the right kind, not " + n);
        }
        return h;
    }
    void done() {
        // A misspelt key is usually reported earlier, as a missing one; what remains here is a key
        // the routine does not have. The map is sorted, so the alphabetically first leftover is
        // named.
        if (!values_.empty()) {
            fail(routine_ + " takes no " + values_.begin()->first);
        }
    }

private:
    Token take(const std::string& key) {
        const auto it = values_.find(key);
        if (it == values_.end()) {
            fail(routine_ + " needs " + key);
        }
        Token t = it->second;
        // Removing the key is what lets done() recognise leftovers. It also means that asking for
        // the same key twice reports it as missing.
        values_.erase(it);
        return t;
    }
    std::string name(const std::string& key) {
        const Token t = take(key);
        if (t.kind != Token::Kind::Name) {
            fail(key + " must be a name");
        }
        return t.text;
    }
    [[noreturn]] void fail(const std::string& what) { in_.fail(what); }

    Lexer& in_;
    std::string routine_;
    std::map<std::string, Token> values_;
};

// Builds the statement of a named routine, or returns nothing when the name is no routine. In that
// case no token has been taken, so statement can go on to read the same line as a hook call.
std::optional<Statement> routine(Lexer& in, const std::string& name) {
    if (name == "aim_target") {
        RoutineArgs a(in, name);
        AimTarget r;
        r.record = a.gpr("record");
        r.candidate = a.gpr("candidate");
        r.result = a.gpr("result");
        r.index = a.number("index");
        r.ids = a.number("ids");
        r.id_stride = a.number("id_stride");
        r.x = a.number("x");
        r.z = a.number("z");
        r.threshold = a.number("below");
        r.function = a.number("function");
        r.slot = a.number("slot");
        r.slots = a.number("slots");
        r.slot_stride = a.number("slot_stride");
        r.angle = a.number("angle");
        r.angle2 = a.number("angle2");
        a.done();
        return r;
    }
    if (name == "aim_disabled_for") {
        RoutineArgs a(in, name);
        AimDisabledFor r;
        r.record = a.gpr("record");
        r.index = a.number("index");
        r.ids = a.number("ids");
        r.id_stride = a.number("id_stride");
        r.set = a.gpr("set");
        a.done();
        return r;
    }
    if (name == "button_halfword") {
        RoutineArgs a(in, name);
        ButtonHalfword r;
        r.record = a.gpr("record");
        r.offset = a.number("offset");
        // The two hooks must have different result kinds, U32 for the scheme and Flag for the
        // flag, so swapping them on the line is caught here.
        r.scheme = a.hook("scheme", V::U32);
        r.flag = a.hook("flag", V::Flag);
        r.result = a.gpr("result");
        a.done();
        return r;
    }
    if (name == "camera_blend") {
        RoutineArgs a(in, name);
        CameraBlend r;
        r.weight = a.fpr("weight");
        r.rest = a.fpr("rest");
        r.value = a.fpr("value");
        r.target = a.fpr("target");
        a.done();
        return r;
    }
    return std::nullopt;
}

// The order of the attempts sets the meaning of the first name: if, float register, routine, and
// last a hook. A general register is not tried, so v0 = 1 is accepted as an effect of an if but
// fails here as an unknown hook.
Statement statement(Lexer& in) {
    const std::string first = in.name();
    if (first == "if") {
        return if_statement(in);
    }
    if (const auto f = fpr_number(first)) {
        // Scaling takes a hook without arguments, as in f12 *= view_distance(). Assignment takes a
        // full hook call, so its arguments are checked first and its result kind afterwards.
        if (in.accept("*=")) {
            ScaleFloat s;
            s.reg = *f;
            s.hook = nullary_hook(in, in.name(), {V::Float});
            return s;
        }
        in.expect("=");
        AssignFloat s;
        s.reg = *f;
        s.call = hook_call(in, in.name());
        if (s.call.hook->result != V::Float) {
            in.fail("the hook " + std::string(s.call.hook->name) + " gives no float");
        }
        return s;
    }
    if (auto r = routine(in, first)) {
        return *r;
    }
    CallHook s;
    s.call = hook_call(in, first);
    // A call that stands alone has nowhere to put a result, so only hooks that return nothing are
    // accepted in this form.
    if (s.call.hook->result != V::None) {
        in.fail("the result of " + first + " would be dropped");
    }
    return s;
}

// The subtraction is unsigned and would wrap for an address below load_base, so the caller has to
// rule that out first, as finish does.
std::uint32_t unit_of(std::uint32_t address) { return (address - load_base) / unit_bytes; }

// The checks a finished entry must pass: one place, statements, the unit of its addresses, and take branch only as
// the one statement of a site before one instruction.
void finish(const Site& s, bool has_place, const std::string& where) {
    if (!has_place) {
        throw Error(where + ": the site names no place");
    }
    if (s.statements.empty()) {
        throw Error(where + ": the site has no statement");
    }
    // The return address lies two instructions past the call, behind the delay slot. For a call
    // near the end of a unit it can already belong to the next unit, so the unit is tested with
    // the address minus 8: 0x80100008 is tested as 0x80100000.
    for (std::uint32_t a : s.place.addresses) {
        // A slot or call site is named by the call's return address; the call belongs to the unit.
        const std::uint32_t at = s.place.kind == PlaceKind::Slot || s.place.kind == PlaceKind::Call ? a - 8 : a;
        // Instructions are four bytes long, so the low two address bits must be clear. The test
        // against load_base stands before unit_of because that function relies on it.
        if ((a & 3) != 0 || at < load_base || unit_of(at) != s.unit) {
            throw Error(where + ": " + format_hex32(a) + " is no instruction of unit " + std::to_string(s.unit));
        }
    }
    for (std::size_t i = 0; i < s.statements.size(); ++i) {
        const auto* branch = std::get_if<IfStatement>(&s.statements[i]);
        // Looking at the last effect is enough, since if_statement has already refused a take
        // branch in any earlier position.
        if (branch != nullptr && branch->effects.back().kind == Effect::Kind::TakeBranch &&
            (s.statements.size() != 1 || branch->effects.size() != 1 || s.place.kind != PlaceKind::At ||
             s.place.addresses.size() != 1)) {
            throw Error(where + ": take branch is the one statement of a site at one instruction");
        }
    }
}

} // namespace

// Returns a pointer into the constant table, valid for the whole run, which is why parsed sites
// can keep it without owning anything. The match is exact and case-sensitive, and an unknown name
// gives null for the caller to report.
const HookSignature* find_hook(std::string_view name) {
    for (const HookSignature& h : hooks) {
        if (name == h.name) {
            return &h;
        }
    }
    return nullptr;
}

SiteTable parse_site_table(std::string_view text, const std::string& source) {
    SiteTable table;
    table.source = source;
    std::optional<Site> site;
    bool has_place = false;
    std::string site_where;
    // Checks and stores the open site, if there is one. Errors found here carry the line of the
    // site's own "site" keyword, because they concern the entry as a whole. The reset is needed
    // because an optional that was moved from still counts as holding a value.
    const auto close = [&] {
        if (site) {
            finish(*site, has_place, site_where);
            table.sites.push_back(std::move(*site));
            site.reset();
        }
    };
    unsigned line_number = 0;
    while (!text.empty()) {
        ++line_number;
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        // The last line may lack a newline; the text then becomes empty and the loop ends. Blank
        // and comment lines are counted as well, so line numbers match the source.
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) {
            line = line.substr(0, hash);
        }
        // A carriage return is not a blank to the lexer, so it would be reported as an unexpected
        // character in text with Windows line ends.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // This must be a named variable that lives as long as the lexer, which stores only a
        // reference to it.
        const std::string where = source + " line " + std::to_string(line_number);
        Lexer in(line, where);
        if (in.at_end()) {
            continue;
        }
        if (in.peek().kind != Token::Kind::Name) {
            in.fail("expected a keyword");
        }
        // The keyword is looked at but not taken, because in the last branch below it is the first
        // name of a statement and statement() has to read it. The other branches take it
        // themselves.
        const std::string keyword = in.peek().text;
        if (keyword == "site") {
            close();
            in.take();
            site.emplace();
            site->line = line_number;
            site->feature = in.name();
            site->unit = in.integer();
            in.end();
            has_place = false;
            site_where = where;
            bool known = false;
            // Features are listed once each, in order of first appearance, even when the sites of
            // one feature are scattered over the table.
            for (const std::string& f : table.features) {
                known = known || f == site->feature;
            }
            if (!known) {
                table.features.push_back(site->feature);
            }
            continue;
        }
        if (!site) {
            in.fail("expected \"site\" first");
        }
        Site& s = *site;
        SitePlace& place = s.place;
        // Called before any address is read, so a second place line is refused before it can add
        // its addresses to the first.
        const auto set_place = [&](PlaceKind kind) {
            if (has_place) {
                in.fail("the site already has its place");
            }
            has_place = true;
            place.kind = kind;
        };
        if (keyword == "at" || keyword == "slot" || keyword == "call" || keyword == "block" || keyword == "function") {
            in.take();
            set_place(keyword == "at"      ? PlaceKind::At
                      : keyword == "slot"  ? PlaceKind::Slot
                      : keyword == "call"  ? PlaceKind::Call
                      : keyword == "block" ? PlaceKind::Block
                                           : PlaceKind::Function);
            // At least one address is required, and only an "at" place goes on to read more. A
            // second number after slot, call, block or function is left over and refused by
            // in.end().
            do {
                place.addresses.push_back(in.integer());
            } while (place.kind == PlaceKind::At && in.peek().kind == Token::Kind::Number);
            // The anchor is optional and belongs to block places alone: the word pattern after
            // before or after identifies an instruction by its content instead of its address.
            if (place.kind == PlaceKind::Block && in.peek().kind == Token::Kind::Name) {
                const std::string anchor = in.name();
                if (anchor != "before" && anchor != "after") {
                    in.fail("a block site is placed before or after an instruction word");
                }
                place.anchor = anchor == "before" ? BlockAnchor::Before : BlockAnchor::After;
                place.anchor_word = in.word();
            }
        } else if (keyword == "skip-through") {
            in.take();
            if (place.skip_through) {
                in.fail("the site already skips");
            }
            place.skip_through = in.word();
        } else if (keyword == "word") {
            // A site may have several word lines, each adding a check of its own, whereas a second
            // skip-through is refused.
            in.take();
            WordCheck c;
            c.address = in.integer();
            c.word = in.word();
            s.words.push_back(c);
        } else if (keyword == "with") {
            in.take();
            // Runs at least once, so a "with" line that lists no pattern is an error.
            do {
                s.with.push_back(in.word());
            } while (!in.at_end());
        } else {
            // Every other first word ends up here, so a misspelt keyword is reported as an unknown
            // hook.
            s.statements.push_back(statement(in));
        }
        in.end();
    }
    // No "site" line follows the last entry, so it must be closed here. The feature check below
    // needs it in the table.
    close();
    // A site without words of its own is applied with its feature's named words; a feature needs some.
    for (const std::string& f : table.features) {
        // This runs over the finished table, so the site that names words may stand before or
        // after the sites of its feature that name none.
        bool named = false;
        for (const Site& s : table.sites) {
            named = named || (s.feature == f && s.names_words());
        }
        if (!named) {
            throw Error(source + ": no site of the feature " + f + " names an instruction word");
        }
    }
    return table;
}

// Lists the hooks a site calls by name, one entry per use and with duplicates kept: an AimTarget
// adds set_aim_flags three times. A caller that wants distinct names must reduce the list itself.
std::vector<std::string> site_hooks(const Site& site) {
    std::vector<std::string> out;
    const auto add = [&out](const HookSignature* h) { out.emplace_back(h->name); };
    for (const Statement& st : site.statements) {
        std::visit(
            [&](const auto& s) {
                using T = std::decay_t<decltype(s)>;
                if constexpr (std::is_same_v<T, AssignFloat> || std::is_same_v<T, CallHook>) {
                    add(s.call.hook);
                } else if constexpr (std::is_same_v<T, ScaleFloat>) {
                    add(s.hook);
                } else if constexpr (std::is_same_v<T, IfStatement>) {
                    add(s.condition.hook);
                    // Among the effects, only a register set from a hook carries one. The
                    // condition's hook is listed first, before those of the effects.
                    for (const Effect& e : s.effects) {
                        if (e.hook != nullptr) {
                            add(e.hook);
                        }
                    }
                } else if constexpr (std::is_same_v<T, AimTarget>) {
                    // The routines use hooks that the table line does not mention, so their names
                    // are written out here. They are plain strings that no lookup checks, so a
                    // renamed hook has to be changed here as well.
                    for (const char* n : {"auto_aim_enabled", "auto_aim_disabled_for", "set_aim_flags", "set_aim_flags",
                                          "set_aim_flags"}) {
                        out.emplace_back(n);
                    }
                } else if constexpr (std::is_same_v<T, AimDisabledFor>) {
                    out.emplace_back("auto_aim_enabled");
                    out.emplace_back("auto_aim_disabled_for");
                } else if constexpr (std::is_same_v<T, ButtonHalfword>) {
                    out.emplace_back("probe_indexed_record_flag");
                    out.emplace_back("stamp_guest_activity");
                    add(s.scheme);
                    add(s.flag);
                } else {
                    // Serves CameraBlend and any other kind of statement without a branch above. A
                    // new kind therefore needs its own branch, or it would be listed with this
                    // hook.
                    out.emplace_back("apply_camera_smoothing");
                }
            },
            st);
    }
    return out;
}

std::string describe_place(const SitePlace& place) {
    // Indexed by the numeric value of the place kind, so the names must stay in the order of the
    // PlaceKind enumerators. The text gives the kind and its addresses; a block's anchor and a
    // skip-through pattern are left out.
    static constexpr const char* names[] = {"at", "slot", "call", "block", "function"};
    std::string out = names[static_cast<unsigned>(place.kind)];
    for (std::uint32_t a : place.addresses) {
        out += " " + format_hex32(a);
    }
    return out;
}

} // namespace orvix::translator

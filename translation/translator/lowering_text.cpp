/*
 * Turns the lowering texts of the scalar table into C++ by replacing each brace placeholder with a
 * register, an immediate or a constant of the decoded instruction. expand_lowering cuts a text at
 * its newlines, drops the lines that left_out rejects and passes the others to expand_line, which
 * asks value_of for the text of each placeholder. Register names come from BodyLocals, which
 * records their use, so a line has to be dropped before its placeholders are expanded. Both steps
 * find placeholders through placeholder_at and so agree on which braces are literal.
 */
#include "translation/translator/lowering_text.h"

#include <string_view>

#include "base/error.h"
#include "translation/translator/cpp_text.h"

namespace orvix::translator {
namespace {

bool placeholder_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '='; }

// The placeholder that starts at text[i] ('{'), or an empty view when the brace is a literal one.
std::string_view placeholder_at(std::string_view text, std::size_t i) {
    std::size_t j = i + 1;
    while (j < text.size() && placeholder_char(text[j])) {
        ++j;
    }
    // A C++ brace in a lowering text stays literal because a space follows it: in "{ {=rd} = {rs};
    // }" the outer brace has no name characters after it, so the view is empty.
    if (j == i + 1 || j >= text.size() || text[j] != '}') {
        return {};
    }
    return text.substr(i + 1, j - i - 1);
}

// ins: the field's mask in place (pos = lsb, msb in rd); false when msb < lsb.
bool ins_mask(const Decoded& d, std::uint32_t& mask) {
    if (d.rd < d.sa) {
        return false;
    }
    const unsigned size = d.rd - d.sa + 1u;
    // A shift by 32 is undefined in C++, so the full word has its own case. With lsb 8 and msb 15
    // the size is 8, the field 0xFF and the mask 0xFF00.
    const std::uint32_t field = size >= 32 ? 0xFFFFFFFFu : (1u << size) - 1u;
    mask = field << d.sa;
    return true;
}

// Works on whole lines. The overflow test of add stands on a line without {=rd}, so add into r0
// keeps its test and loses just the assignment.
bool left_out(const Decoded& d, std::string_view line) {
    for (std::size_t i = line.find('{'); i != std::string_view::npos; i = line.find('{', i + 1)) {
        const std::string_view name = placeholder_at(line, i);
        std::uint32_t mask = 0;
        if ((name == "=rd" && d.rd == 0) || (name == "=rt" && d.rt == 0) ||
            ((name == "ins_mask" || name == "ins_keep") && !ins_mask(d, mask))) {
            return true;
        }
    }
    return false;
}

std::string value_of(BodyLocals& locals, const Decoded& d, std::uint32_t pc, std::string_view name) {
    const auto ctx_or_gpr = [&](unsigned n) { return n == 0 ? std::string("ctx.gpr[0]") : locals.gpr(n); };
    if (name == "rs")
        return locals.gpr(d.rs);
    if (name == "rt")
        return locals.gpr(d.rt);
    if (name == "rd")
        return locals.gpr(d.rd);
    if (name == "xs")
        return ctx_or_gpr(d.rs);
    if (name == "xt")
        return ctx_or_gpr(d.rt);
    if (name == "=rd")
        return locals.set_gpr(d.rd);
    if (name == "=rt")
        return locals.set_gpr(d.rt);
    if (name == "fs")
        return locals.fpr(d.fs());
    if (name == "ft")
        return locals.fpr(d.ft());
    if (name == "=fs")
        return locals.set_fpr(d.fs());
    if (name == "=ft")
        return locals.set_fpr(d.ft());
    if (name == "=fd")
        return locals.set_fpr(d.fd());
    if (name == "hi" || name == "=hi")
        return locals.hi(name[0] == '=');
    if (name == "lo" || name == "=lo")
        return locals.lo(name[0] == '=');
    if (name == "fcr31" || name == "=fcr31")
        return locals.fcr31(name[0] == '=');
    if (name == "sa")
        return dec(d.sa);
    // The low three bits of the compare condition: c.lt.s has function 0x3C and gives 4, as
    // c.olt.s does.
    if (name == "cond")
        return dec(d.funct & 7u);
    if (name == "simm")
        return hex(static_cast<std::uint32_t>(d.simm));
    if (name == "uimm")
        return hex(d.uimm);
    if (name == "lui")
        return hex(d.uimm << 16);
    if (name == "ext_mask") {
        // The rd field of ext holds the size less one, so rd 7 gives the mask 0xFF.
        const unsigned size = d.rd + 1u;
        return hex(size >= 32 ? 0xFFFFFFFFu : (1u << size) - 1u);
    }
    if (name == "ins_mask" || name == "ins_keep") {
        std::uint32_t mask = 0;
        // The result needs no test when the line comes from expand_lowering, since left_out has
        // already dropped a field with msb below lsb.
        ins_mask(d, mask);
        return hex(name == "ins_mask" ? mask : ~mask);
    }
    if (name == "pc")
        return hex(pc);
    if (name == "word")
        return hex(d.word);
    throw Error(std::string("internal: lowering of ") + d.mnemonic + " names the unknown placeholder {" +
                std::string(name) + "}");
}

std::string expand_line(BodyLocals& locals, const Decoded& d, std::uint32_t pc, std::string_view line) {
    std::string out;
    std::size_t from = 0;
    for (std::size_t i = line.find('{'); i != std::string_view::npos; i = line.find('{', i + 1)) {
        const std::string_view name = placeholder_at(line, i);
        if (name.empty()) {
            continue;
        }
        out.append(line.substr(from, i - from));
        out += value_of(locals, d, pc, name);
        from = i + name.size() + 2;
        // Sets i on the closing brace, so the search goes on right behind it. For {rs} at 7, from
        // becomes 11 and i 10.
        i = from - 1;
    }
    out.append(line.substr(from));
    return out;
}

} // namespace

std::vector<std::string> expand_lowering(BodyLocals& locals, const Decoded& d, std::uint32_t pc, const char* text) {
    std::vector<std::string> lines;
    if (text == nullptr) {
        return lines;
    }
    std::string_view rest(text);
    while (!rest.empty()) {
        const std::size_t nl = rest.find('\n');
        const std::string_view line = rest.substr(0, nl);
        if (!left_out(d, line)) {
            lines.push_back(expand_line(locals, d, pc, line));
        }
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    }
    return lines;
}

std::string expand_expression(BodyLocals& locals, const Decoded& d, std::uint32_t pc, const char* text) {
    return expand_line(locals, d, pc, text);
}

} // namespace orvix::translator

/*
 * Hands out the names of the locals that stand for guest registers in a generated body, and keeps
 * track of the requests so that the matching C++ text can be built from them. Asking for a
 * register name sets its used flag, and for a write its written flag too, then passes the slot on
 * to the recording sets if they are set. The declaration, spill and reload texts are built from
 * these flags, so they cover just the names requested up to that point. write_back and load go by
 * a register set passed in instead.
 */
#include "translation/translator/body_locals.h"

#include "translation/translator/cpp_text.h"

namespace orvix::translator {

std::string BodyLocals::gpr(unsigned n) {
    // Register 0 reads as a literal zero and returns before any flag or record is touched, so
    // reading it never asks for a local.
    if (n == 0) {
        return "0u";
    }
    gpr_used_[n] = true;
    note(n, false);
    return "r" + dec(n);
}

std::string BodyLocals::set_gpr(unsigned n) {
    // A written register counts as used too: it needs a declaration, and the load at entry gives
    // spill a valid value on paths that have not reached the write. n must not be 0, since the
    // declaration loops start at 1.
    gpr_used_[n] = true;
    gpr_written_[n] = true;
    note(n, true);
    return "r" + dec(n);
}

std::string BodyLocals::fpr(unsigned n) {
    fpr_used_[n] = true;
    // The record shares one set between general and float registers, hence the slot from fpr_slot;
    // the flag arrays take the plain number.
    note(fpr_slot(n), false);
    return "f" + dec(n);
}

std::string BodyLocals::set_fpr(unsigned n) {
    fpr_used_[n] = true;
    fpr_written_[n] = true;
    note(fpr_slot(n), true);
    return "f" + dec(n);
}

std::string BodyLocals::hi(bool write) {
    hi_used_ = true;
    // Once set, the flag stays: a later read must not clear an earlier write, or spill would drop
    // the value.
    hi_written_ = hi_written_ || write;
    note(hi_slot, write);
    return "hi";
}

std::string BodyLocals::lo(bool write) {
    lo_used_ = true;
    lo_written_ = lo_written_ || write;
    note(lo_slot, write);
    return "lo";
}

std::string BodyLocals::fcr31(bool write) {
    fcr_used_ = true;
    fcr_written_ = fcr_written_ || write;
    note(fcr31_slot, write);
    return "fcr31";
}

std::string BodyLocals::ram() {
    ram_used_ = true;
    return "ram";
}

std::string BodyLocals::limit(unsigned bytes) {
    // 1 byte gives index 0 and lim8, 2 bytes index 1 and lim16; any other size falls through to
    // index 2 and lim32.
    const unsigned i = bytes == 1 ? 0 : bytes == 2 ? 1 : 2;
    limit_used_[i] = true;
    return bytes == 1 ? "lim8" : bytes == 2 ? "lim16" : "lim32";
}

std::string BodyLocals::watch() {
    watch_used_ = true;
    return "watch";
}

std::string BodyLocals::memory_declarations() const {
    std::string out;
    if (ram_used_)
        out += "    std::uint8_t* const ram = hot->ram_data;\n";
    if (limit_used_[0])
        out += "    const u32 lim8 = hot->ram_limit8;\n";
    if (limit_used_[1])
        out += "    const u32 lim16 = hot->ram_limit16;\n";
    if (limit_used_[2])
        out += "    const u32 lim32 = hot->ram_limit32;\n";
    if (watch_used_)
        out += "    const bool watch = hot->write_watch;\n";
    return out;
}

std::string BodyLocals::register_declarations() const {
    std::string out;
    for (unsigned r = 1; r < 32; ++r) {
        if (gpr_used_[r])
            out += "    u32 r" + dec(r) + " = ctx.gpr[" + dec(r) + "];\n";
    }
    for (unsigned r = 0; r < 32; ++r) {
        if (fpr_used_[r])
            out += "    float f" + dec(r) + " = ctx.fpr[" + dec(r) + "];\n";
    }
    if (hi_used_)
        out += "    u32 hi = ctx.hi;\n";
    if (lo_used_)
        out += "    u32 lo = ctx.lo;\n";
    if (fcr_used_)
        out += "    u32 fcr31 = ctx.fcr31;\n";
    return out;
}

std::string BodyLocals::spill() const {
    // Goes by the written flags, as a local that was only read has nothing new for ctx. With only
    // r4 written the text is "ctx.gpr[4] = r4; ".
    std::string s;
    for (unsigned n = 1; n < 32; ++n) {
        if (gpr_written_[n]) {
            s += "ctx.gpr[" + dec(n) + "] = r" + dec(n) + "; ";
        }
    }
    for (unsigned n = 0; n < 32; ++n) {
        if (fpr_written_[n]) {
            s += "ctx.fpr[" + dec(n) + "] = f" + dec(n) + "; ";
        }
    }
    if (hi_written_)
        s += "ctx.hi = hi; ";
    if (lo_written_)
        s += "ctx.lo = lo; ";
    if (fcr_written_)
        s += "ctx.fcr31 = fcr31; ";
    return s;
}

std::string BodyLocals::reload() const {
    // Goes by the used flags, since a callee may change a register that this body only reads.
    std::string s;
    for (unsigned n = 1; n < 32; ++n) {
        if (gpr_used_[n]) {
            s += "r" + dec(n) + " = ctx.gpr[" + dec(n) + "]; ";
        }
    }
    for (unsigned n = 0; n < 32; ++n) {
        if (fpr_used_[n]) {
            s += "f" + dec(n) + " = ctx.fpr[" + dec(n) + "]; ";
        }
    }
    if (hi_used_)
        s += "hi = ctx.hi; ";
    if (lo_used_)
        s += "lo = ctx.lo; ";
    if (fcr_used_)
        s += "fcr31 = ctx.fcr31; ";
    return s;
}

std::string BodyLocals::register_declarations_unloaded() const {
    // These locals start indeterminate, so each path through the generated code must load or
    // assign one before reading it.
    std::string out;
    for (unsigned r = 1; r < 32; ++r) {
        if (gpr_used_[r])
            out += "    u32 r" + dec(r) + ";\n";
    }
    for (unsigned r = 0; r < 32; ++r) {
        if (fpr_used_[r])
            out += "    float f" + dec(r) + ";\n";
    }
    if (hi_used_)
        out += "    u32 hi;\n";
    if (lo_used_)
        out += "    u32 lo;\n";
    if (fcr_used_)
        out += "    u32 fcr31;\n";
    return out;
}

namespace {

// "local = ctx field; " (load) or "ctx field = local; " (write-back) for every register of the set.
std::string transfers(const RegisterSet& set, bool to_ctx) {
    std::string s;
    const auto move = [&](const std::string& local, const std::string& field) {
        s += to_ctx ? field + " = " + local + "; " : local + " = " + field + "; ";
    };
    // General register n is its own slot, while float n sits at fpr_slot(n). Slot 0 is skipped
    // because r0 has no local.
    for (unsigned n = 1; n < 32; ++n) {
        if (set[n]) {
            move("r" + dec(n), "ctx.gpr[" + dec(n) + "]");
        }
    }
    for (unsigned n = 0; n < 32; ++n) {
        if (set[fpr_slot(n)]) {
            move("f" + dec(n), "ctx.fpr[" + dec(n) + "]");
        }
    }
    if (set[hi_slot])
        move("hi", "ctx.hi");
    if (set[lo_slot])
        move("lo", "ctx.lo");
    if (set[fcr31_slot])
        move("fcr31", "ctx.fcr31");
    return s;
}

} // namespace

// The used flags are not consulted here, so a register in the set must also have been requested by
// name, or the text would use an undeclared local.
std::string BodyLocals::write_back(const RegisterSet& set) const { return transfers(set, true); }

std::string BodyLocals::load(const RegisterSet& set) const { return transfers(set, false); }

} // namespace orvix::translator

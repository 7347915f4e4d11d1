#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "translation/translator/body_flow.h"

namespace orvix::translator {

// The host locals of one unit body: the guest registers it keeps in locals (each read from ctx at entry) and the
// memory view it copies from the HotState. It records which registers the body reads and writes, so that the body
// declares only those, spills the written ones to ctx before every call out and every exit (ORVIX_SPILL), and reads
// the used ones again after a call that may have changed them (ORVIX_RELOAD).
class BodyLocals {
public:
    // The local of general register n, read ("0u" for r0) or written (n != 0).
    std::string gpr(unsigned n);
    std::string set_gpr(unsigned n);
    std::string fpr(unsigned n);
    std::string set_fpr(unsigned n);
    std::string hi(bool write);
    std::string lo(bool write);
    std::string fcr31(bool write);
    // The RAM window and the fast-path limit of an access of `bytes` bytes; the write-watch flag.
    std::string ram();
    std::string limit(unsigned bytes);
    std::string watch();

    // The declarations that open the body (memory view, then registers), and the texts of ORVIX_SPILL and
    // ORVIX_RELOAD.
    std::string memory_declarations() const;
    std::string register_declarations() const;
    std::string spill() const;
    std::string reload() const;

    // While a first writing of the body records its flow: every register named from now on is added to read or
    // to written (null stops the recording).
    void record(RegisterSet* read, RegisterSet* written) {
        read_ = read;
        written_ = written;
    }
    // The declarations of the registers without their loads (the entries of the label switch load them), and the
    // write-back and the loads of a set of them.
    std::string register_declarations_unloaded() const;
    std::string write_back(const RegisterSet& set) const;
    std::string load(const RegisterSet& set) const;

private:
    std::array<bool, 32> gpr_used_{}, gpr_written_{}, fpr_used_{}, fpr_written_{};
    bool hi_used_ = false, hi_written_ = false, lo_used_ = false, lo_written_ = false;
    bool fcr_used_ = false, fcr_written_ = false;
    bool ram_used_ = false, watch_used_ = false;
    std::array<bool, 3> limit_used_{}; // 8, 16, 32
    RegisterSet* read_ = nullptr;
    RegisterSet* written_ = nullptr;

    void note(unsigned slot, bool write) {
        if (read_ != nullptr) {
            (write ? written_ : read_)->set(slot);
        }
    }
};

} // namespace orvix::translator

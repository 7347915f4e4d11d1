// The controller calls and the game's record probe under guest-chosen arguments and guest data, on the fake platform
// with no window (so every sample is neutral). A read returns its count, 0 for a count of 0 or 0x80000103, and writes
// exactly its records when it succeeds and nothing when it does not; the sampling setters return the value before
// them or 0x80000107; the probe returns the flag of the record that the guest's index and pointer name, false for a
// null pointer, and ends in Error only for a record outside guest memory.
//
// Input: records of 9 bytes, a call selector and two little-endian words. For a read, the first word's top two bits
// choose where the buffer lies (inside a watched window, at the end of RAM, or anywhere) and the second word is the
// count; for the probe, the first word gives the index and the flag byte, the second the record pointer.
#include "base/error.h"
#include "fuzz/fuzz_support.h"
#include "hle/kernel/ctrl_calls.h"
#include "hle/kernel/install_profile.h"
#include "hle/kernel/profile_handlers.h"
#include "platform/fake/fake_platform.h"
#include "runtime/runtime.h"
#include "shell/game_patches.h"
#include "shell/input_sampling.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace {

namespace reg = orvix::reg;

constexpr std::uint32_t ram_size = 0x2000000;
constexpr std::uint32_t image_end = 0x08900000;
constexpr std::size_t record_size = 9;
constexpr std::uint32_t invalid_buffer = 0x80000103;
constexpr std::uint32_t invalid_mode = 0x80000107;

// Guest memory that the reads may touch and the test compares before and after each call.
struct Window {
    std::uint32_t start, size;
};
constexpr Window windows[] = {{0x09000000, 0x11000}, {0x09FFF000, 0x1000}};

constexpr std::uint32_t record_index = 0x08B5E054;
constexpr std::uint32_t record_table = 0x08B89A10;

std::uint32_t buffer_address(std::uint32_t choice) {
    switch (choice >> 30) {
    case 0: return windows[0].start + (choice & 0xFFFF);
    case 1: return 0x0A000000 - (choice & 0xFFF);
    default: return choice;
    }
}

class Guest {
public:
    Guest() {
        mox::install_profile(rt_, image_end);
        for (const Window& w : windows) {
            for (std::uint32_t i = 0; i < w.size; ++i) {
                rt_.memory.write8_checked(w.start + i, (i * 131u) & 0xFF);
            }
        }
    }
    orvix::Runtime& rt() { return rt_; }

    std::vector<std::uint8_t> snapshot(const Window& w) {
        const std::uint8_t* from = rt_.memory.ram_data + (w.start - orvix::ram_base);
        return std::vector<std::uint8_t>(from, from + w.size);
    }

    std::uint32_t call(mox::HleFunction handler, std::uint32_t a0, std::uint32_t a1) {
        orvix::AllegrexContext& ctx = rt_.context();
        ctx.gpr[reg::a0] = a0;
        ctx.gpr[reg::a1] = a1;
        handler(rt_, ctx);
        return ctx.gpr[reg::v0];
    }

private:
    mox::platform::fake::FakePlatform platform_; // no window: neutral samples
    orvix::Runtime rt_{ram_size};
};

Guest& guest() {
    static Guest g;
    return g;
}

void check_read(Guest& g, std::uint32_t choice, std::uint32_t count) {
    const std::uint32_t address = buffer_address(choice);
    std::vector<std::vector<std::uint8_t>> before;
    for (const Window& w : windows) {
        before.push_back(g.snapshot(w));
    }
    const std::uint32_t result = g.call(mox::sceCtrlReadBufferPositive, address, count);
    const bool refused = result == invalid_buffer;
    if (count == 0 ? result != 0 : !(refused || (result == count && count <= 64))) {
        mox::fuzz::fault("a read of " + std::to_string(count) + " records returned " + std::to_string(result));
    }
    const bool wrote = count != 0 && !refused;
    const std::uint64_t first = address & orvix::guest_address_mask; // a mirrored buffer writes the same bytes
    for (std::size_t k = 0; k < std::size(windows); ++k) {
        const Window& w = windows[k];
        const std::vector<std::uint8_t> after = g.snapshot(w);
        for (std::uint32_t i = 0; i < w.size; ++i) {
            const std::uint64_t at = std::uint64_t{w.start} + i;
            if (!wrote || at < first || at >= first + 16ull * count) {
                if (after[i] != before[k][i]) {
                    mox::fuzz::fault("a read wrote outside its records at " + std::to_string(at));
                }
                continue;
            }
            // Buttons 0, the stick and the right stick centred, the reserved word 0; the time stamp is free.
            static constexpr std::uint8_t neutral[12] = {0, 0, 0, 0, 128, 128, 128, 128, 0, 0, 0, 0};
            const auto offset = static_cast<std::uint32_t>((at - first) % 16);
            if (offset >= 4 && after[i] != neutral[offset - 4]) {
                mox::fuzz::fault("a record is not the neutral sample at offset " + std::to_string(offset));
            }
        }
    }
}

// The probe through the fast path and through the checked accessors only, against the rule read back from memory.
void check_probe(Guest& g, std::uint32_t index_and_flag, std::uint32_t pointer) {
    orvix::GuestMemory& m = g.rt().memory;
    const std::uint32_t index = index_and_flag & 0xFF;
    m.write8_checked(record_index, index);
    m.write32_checked(record_table + index * 368, pointer);
    if (pointer != 0 && m.is_valid_range(pointer + 1336, 1)) {
        m.write8_checked(pointer + 1336, (index_and_flag >> 8) & 0xFF); // may land on the index or the table
    }
    const std::uint32_t record = m.read32_checked(record_table + m.read8_checked(record_index) * 368);
    const bool throws = record != 0 && !m.is_valid_range(record + 1336, 1);
    const bool expected = record != 0 && !throws && m.read8_checked(record + 1336) != 0;

    orvix::HotState fast{&g.rt(), m.ram_data, m.ram_limit8, m.ram_limit16, m.ram_limit32, m.write_watch};
    orvix::HotState checked{&g.rt(), m.ram_data, 0, 0, 0, true};
    for (orvix::HotState* hot : {&fast, &checked}) {
        try {
            if (mox::probe_indexed_record_flag(*hot) != expected || throws) {
                mox::fuzz::fault("the probe did not answer the flag of record " + std::to_string(record));
            }
        } catch (const orvix::Error&) {
            if (!throws) {
                mox::fuzz::fault("the probe threw for record " + std::to_string(record) + " inside guest memory");
            }
        }
    }
}

void check_setters(Guest& g, std::uint32_t mode, std::uint32_t cycle, std::uint32_t& last_mode,
                   std::uint32_t& last_cycle) {
    const std::uint32_t mode_result = g.call(mox::sceCtrlSetSamplingMode, mode, 0);
    if (mode > 1 ? mode_result != invalid_mode : mode_result != last_mode) {
        mox::fuzz::fault("sampling mode " + std::to_string(mode) + " returned " + std::to_string(mode_result));
    }
    if (mode <= 1) {
        last_mode = mode;
    }
    if (g.call(mox::sceCtrlSetSamplingCycle, cycle, 0) != last_cycle) {
        mox::fuzz::fault("the sampling cycle did not return the one before");
    }
    last_cycle = cycle;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Guest& g = guest();
    mox::reset_ctrl_state();
    mox::reset_input_sampling_state();
    std::uint32_t last_mode = 0, last_cycle = 0;
    for (std::size_t at = 0; at + record_size <= size; at += record_size) {
        const std::uint8_t selector = data[at];
        const std::uint32_t first = mox::fuzz::input_word(data + at + 1);
        const std::uint32_t second = mox::fuzz::input_word(data + at + 5);
        switch (selector % 3) {
        case 0: check_read(g, first, second); break;
        case 1: check_probe(g, first, second); break;
        default: check_setters(g, first, second, last_mode, last_cycle); break;
        }
    }
    return 0;
}

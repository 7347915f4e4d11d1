#pragma once

// Runs a translated program the way start-up will: loads and relocates the executable at 0x08804000 into a fresh
// Runtime, registers the generated functions, sets sp, gp, ra = 0 and runs from the entry until the guest returns to
// address 0. The IoFileMgrForUser open/write/close imports are answered here: what the guest writes is collected as
// the program's output.

#include <cstdint>
#include <memory>
#include <string>

#include "runtime/function_types.h"
#include "runtime/runtime.h"

namespace orvix::test {

inline constexpr const char* returned_to_zero = "Guest returned to address 0x00000000";

struct TranslatedRunOptions {
    std::uint64_t max_dispatches = 200'000'000;
    // Installed with set_time_slice for the run (and removed after it).
    TimeSliceCallback slice_callback = nullptr;
    std::uint64_t slice_length = 0;
    // Applied after construction: the chain depth limit (otherwise what the environment gives).
    int chain_depth_limit = -1;
};

struct TranslatedRun {
    std::unique_ptr<Runtime> runtime;
    std::string stop_reason;
    std::string output;          // bytes the guest wrote with sceIoWrite
    std::uint64_t functions = 0; // function_count after register_generated_functions
};

TranslatedRun run_translated_program(const std::string& elf_path, const TranslatedRunOptions& options = {});

// Loads the program into a Runtime and registers its generated functions, without running it.
std::unique_ptr<Runtime> load_translated_program(const std::string& elf_path, std::uint32_t* entry = nullptr,
                                                 std::uint32_t* gp = nullptr);

} // namespace orvix::test

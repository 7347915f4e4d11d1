// The PSP executable reader and the relocation pass, as start-up runs them: parse, load and relocate at the load
// base into a 32 MiB RAM, find the module information, take the entry. Error is the expected end for bad input.
#include "base/error.h"
#include "fuzz/fuzz_support.h"
#include "runtime/guest_memory.h"
#include "runtime/psp_executable.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::uint32_t ram_size = 0x2000000;
    constexpr std::uint32_t load_base = 0x08804000;
    try {
        const orvix::PspExecutable exe(std::vector<std::uint8_t>(data, data + size), "fuzz.prx");
        orvix::GuestMemory memory(ram_size);
        const orvix::RelocationStats stats = exe.load_and_relocate(memory, load_base);
        if (stats.r32 + stats.r26 + stats.hi16 + stats.lo16 + stats.unsupported + stats.invalid > stats.total) {
            mox::fuzz::fault("relocation counters exceed the records met");
        }
        (void)exe.find_module_info(memory, load_base);
        (void)exe.entry_point(load_base);
        for (std::size_t i = 0; i < exe.program_headers().size(); ++i) {
            (void)exe.segment_address(i, load_base);
        }
    } catch (const orvix::Error&) {
    }
    return 0;
}

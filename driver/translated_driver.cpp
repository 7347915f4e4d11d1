/*
 * Loads a guest program into a Runtime and runs it with its file calls answered in-process.
 * Loading yields the entry address and gp, which the run needs before it can start. The write
 * handler is a plain function with no link to its run, so it finds the output string through a
 * file-wide pointer; runs therefore must not overlap. That pointer and the time slice are reset on
 * both the normal and the throwing path.
 */
#include "driver/translated_driver.h"

#include "base/error.h"
#include "runtime/hle_dispatch.h"
#include "runtime/psp_executable.h"
#include "runtime/run_loop.h"
#include "runtime/time_slice.h"
#include "translation/abi.h"

namespace orvix::test {
namespace {

constexpr std::uint32_t ram_size = 0x2000000;
// 0x0A000000 - 0x100 = 0x09FFFF00, 256 bytes below the end of RAM.
constexpr std::uint32_t stack_top = 0x08000000 + ram_size - 0x100;

std::string* output_sink = nullptr;

void returned_to_zero_fn(Runtime& rt, AllegrexContext&) { rt.stop(returned_to_zero); }

// Any path yields descriptor 3, and io_write does not look at the descriptor, so writes to
// different files end up in one output.
void io_open(Runtime&, AllegrexContext& ctx) { ctx.gpr[reg::v0] = 3; }
void io_close(Runtime&, AllegrexContext& ctx) { ctx.gpr[reg::v0] = 0; }
void io_write(Runtime& rt, AllegrexContext& ctx) {
    const std::uint32_t data = ctx.gpr[reg::a1];
    const std::uint32_t size = ctx.gpr[reg::a2];
    std::string bytes(size, '\0');
    rt.memory.copy_out(data, bytes.data(), size);
    if (output_sink != nullptr) {
        *output_sink += bytes;
    }
    ctx.gpr[reg::v0] = size;
}

} // namespace

std::unique_ptr<Runtime> load_translated_program(const std::string& elf_path, std::uint32_t* entry, std::uint32_t* gp) {
    auto rt = std::make_unique<Runtime>(ram_size);
    const PspExecutable exe = read_psp_executable(elf_path);
    exe.load_and_relocate(rt->memory, 0x08804000);
    const auto info = exe.find_module_info(rt->memory, 0x08804000);
    if (!info) {
        throw Error("PSP module info not found after relocation");
    }
    register_generated_functions(*rt);
    if (entry != nullptr) {
        *entry = exe.entry_point(0x08804000);
    }
    if (gp != nullptr) {
        *gp = info->gp;
    }
    return rt;
}

TranslatedRun run_translated_program(const std::string& elf_path, const TranslatedRunOptions& options) {
    TranslatedRun result;
    std::uint32_t entry = 0;
    std::uint32_t gp = 0;
    result.runtime = load_translated_program(elf_path, &entry, &gp);
    Runtime& rt = *result.runtime;
    // Counted before address 0 is registered, so the return stub is not included.
    result.functions = rt.function_count();
    rt.register_function(0, &returned_to_zero_fn, "psp_thread_return");
    register_hle(rt, "IoFileMgrForUser", 0x109F50BC, &io_open);
    register_hle(rt, "IoFileMgrForUser", 0x42EC03AC, &io_write);
    register_hle(rt, "IoFileMgrForUser", 0x810C4BC3, &io_close);
    // Zero is a real limit; only a negative value keeps the Runtime's own.
    if (options.chain_depth_limit >= 0) {
        rt.chain_depth_limit = static_cast<std::uint32_t>(options.chain_depth_limit);
    }
    AllegrexContext& ctx = rt.context();
    ctx.gpr[reg::sp] = stack_top;
    ctx.gpr[reg::gp] = gp;
    // The entry function's final return goes to 0, where the stub registered above stops the run.
    ctx.gpr[reg::ra] = 0;
    ctx.gpr[reg::a0] = 0;
    ctx.gpr[reg::a1] = 0;
    output_sink = &result.output;
    set_time_slice(options.slice_callback, options.slice_length);
    try {
        run(rt, entry, options.max_dispatches);
    } catch (...) {
        // The sink points into result, which is destroyed as the exception leaves, so it must not
        // outlive this call.
        set_time_slice(nullptr, 0);
        output_sink = nullptr;
        throw;
    }
    set_time_slice(nullptr, 0);
    output_sink = nullptr;
    result.stop_reason = rt.stop_reason();
    return result;
}

} // namespace orvix::test

// The diagnostic loop's game probes and traces over guest-chosen registers and guest memory: every probe switch and
// both stops on, the probes' pcs dispatched in turn. The probes only read, and test every range taken from a register
// or from guest memory before reading it, so the run must end by the dispatch limit or one of the two probe stops,
// never by an Error.
//
// Input: general registers 1 to 31 as 5-byte values (fewer when the input is shorter), then records of 8 bytes: a
// window selector and a 16-bit little-endian offset into the window, then a 5-byte value written there when the
// address is guest memory. A value is a selector byte and a little-endian word: with the top bit of the selector set
// the word itself, else the base selected plus the word's low 16 bits as a signed offset, so that registers and
// guest pointers fall near the probes' addresses and the edges of guest memory as often as anywhere.
#include "base/error.h"
#include "fuzz/fuzz_support.h"
#include "runtime/run_loop.h"
#include "runtime/runtime.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

using orvix::AllegrexContext;
using orvix::Runtime;

constexpr std::uint32_t ram_size = 0x2000000;
constexpr std::size_t value_size = 5;
constexpr std::size_t register_bytes = 31 * value_size;
constexpr std::size_t record_size = 3 + value_size;

constexpr std::uint32_t bases[] = {
    0x08BADEF8, // the heap's global word
    0x08BC6500, // the heap manager and its free list head
    0x08E91200, // the world-stream manager
    0x08C00000, // data that registers and words point to
    0x08000000, // the start of RAM
    0x0A000000, // the end of RAM
    0x04000000, // EDRAM
    0x04800000, // the end of the EDRAM window
};
constexpr std::size_t base_count = sizeof bases / sizeof bases[0];

// The probes' pcs, dispatched in this order, round and round.
constexpr std::uint32_t probe_pcs[] = {
    0x089345B0, 0x089390AC, 0x08939114, 0x08939590, 0x089395D4, 0x0893961C, 0x089396D8, 0x089397CC,
    0x08956258, 0x08953990, 0x08955134, 0x08956408, 0x08955E7C, 0x089569E0, 0x089569C0, 0x08955DCC,
    0x08955DFC, 0x08955E58, 0x08938F04, 0x08938F7C, 0x089394A4, 0x089563C0,
};
constexpr std::size_t probe_count = sizeof probe_pcs / sizeof probe_pcs[0];

void set_switch(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value);
#else
    setenv(name, value, 1);
#endif
}

// Each probe pc goes on to the next one.
void next_probe(Runtime&, AllegrexContext& ctx) {
    for (std::size_t i = 0; i < probe_count; ++i) {
        if (probe_pcs[i] == ctx.pc) {
            ctx.pc = probe_pcs[(i + 1) % probe_count];
            return;
        }
    }
}

// The probes' lines go to the null device while the loop runs; a fault is reported on the real standard error.
class QuietStderr {
public:
    QuietStderr() {
        std::fflush(stderr);
#ifdef _WIN32
        saved_ = _dup(2);
        const int null = _open("NUL", _O_WRONLY);
        _dup2(null, 2);
        _close(null);
#else
        saved_ = dup(2);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        close(null);
#endif
    }
    ~QuietStderr() {
        std::fflush(stderr);
#ifdef _WIN32
        _dup2(saved_, 2);
        _close(saved_);
#else
        dup2(saved_, 2);
        close(saved_);
#endif
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_ = -1;
};

// A 5-byte value: the word itself, or a base plus a signed 16-bit offset.
std::uint32_t value_at(const std::uint8_t* p) {
    const std::uint32_t word = mox::fuzz::input_word(p + 1);
    if ((p[0] & 0x80) != 0) {
        return word;
    }
    return bases[p[0] % base_count] + static_cast<std::uint32_t>(static_cast<std::int16_t>(word & 0xFFFF));
}

bool allowed_stop(const std::string& reason) {
    for (const char* start : {"Dispatch limit reached at ", "World-stream diagnostic stop at callback ",
                              "File-object diagnostic stop before null seek at "}) {
        if (reason.rfind(start, 0) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool switches_set = [] {
        for (const char* name :
             {"ORVIX_TRACE_ON_ERROR", "ORVIX_HEAP_DIAG", "ORVIX_REQUEST_ALLOC_DIAG", "ORVIX_WORLD_STREAM_DIAG",
              "ORVIX_WORLD_STREAM_STOP_AT_CALLBACK", "ORVIX_FILE_OBJECT_DIAG", "ORVIX_FILE_OBJECT_STOP_ON_NULL",
              "ORVIX_TRACE_MEM", "ORVIX_PROFILE_DISPATCH"}) {
            set_switch(name, "1");
        }
        set_switch("ORVIX_TRACE_PC", "0x08938F04");
        return true;
    }();
    (void)switches_set;

    // One runtime for the process; each input's words are cleared again at the end.
    static Runtime& rt = []() -> Runtime& {
        static Runtime runtime(ram_size);
        for (const std::uint32_t pc : probe_pcs) {
            runtime.register_function(pc, &next_probe, "probe");
        }
        return runtime;
    }();
    AllegrexContext& ctx = rt.context();
    ctx = AllegrexContext{};
    std::size_t at = 0;
    for (unsigned r = 1; r < 32 && at + value_size <= std::min(size, register_bytes); ++r, at += value_size) {
        ctx.gpr[r] = value_at(data + at);
    }
    std::vector<std::uint32_t> written;
    for (at = std::min(size, register_bytes); at + record_size <= size; at += record_size) {
        const std::uint32_t address =
            bases[data[at] % base_count] + (std::uint32_t{data[at + 1]} | (std::uint32_t{data[at + 2]} << 8));
        if (rt.memory.is_valid_range(address, 4)) {
            rt.memory.write32(address, value_at(data + at + 3));
            written.push_back(address);
        }
    }

    std::string failure;
    {
        const QuietStderr quiet;
        try {
            orvix::run(rt, probe_pcs[size % probe_count], 3 * probe_count);
            if (!allowed_stop(rt.stop_reason())) {
                failure = "the probes ended the run: " + rt.stop_reason();
            }
        } catch (const orvix::Error& e) {
            failure = std::string("a probe raised an Error: ") + e.what();
        }
    }
    for (const std::uint32_t address : written) {
        rt.memory.write32(address, 0);
    }
    if (!failure.empty()) {
        mox::fuzz::fault(failure);
    }
    return 0;
}

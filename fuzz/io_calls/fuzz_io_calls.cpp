// IoFileMgrForUser driven by a program of guest calls over a small game directory: the input chooses the calls and
// their paths, flags, handles, counts, offsets and buffers. Every result must be a fresh handle, a count no larger
// than asked, a position inside its range, or one of the file manager's error codes, and the handle tables must stay
// consistent; only a rejected or unterminated path may throw (Error).
#include "base/error.h"
#include "fuzz/fuzz_support.h"
#include "hle/io/io_handlers.h"
#include "hle/io/io_state.h"
#include "hle/kernel/install_profile.h"
#include "hle/kernel/kernel_state.h"
#include "runtime/runtime.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace reg = orvix::reg;
using Handler = void (*)(orvix::Runtime&, orvix::AllegrexContext&);
using mox::io_error_bad_handle;
using mox::io_error_invalid_argument;
using mox::io_error_no_entry;

// Reads go to this buffer and paths to string_address, 8 MiB above it. The longest read is 65,535
// bytes, so guest data written here can't reach the path text.
constexpr std::uint32_t buffer_address = 0x09000000;
constexpr std::uint32_t string_address = 0x09800000;
// Guest RAM runs from 0x08000000 up to 0x0A000000. The first two addresses lie below it and the
// last is the first byte past it. 0x09FFFFF0 is inside but leaves only 16 bytes, so a longer
// transfer starts well and then runs off the end.
constexpr std::uint32_t bad_addresses[] = {0, 0x00001000, 0x09FFFFF0, 0x0A000000};

// The game directory and the runtime, made on first use and removed at exit.
class Game {
public:
    Game() {
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        dir_ = fs::temp_directory_path() / ("mox_fuzz_io_calls_" + std::to_string(stamp));
        fs::create_directories(dir_ / "DATA" / "SUB");
        fs::create_directories(dir_ / "DATA" / "MOVIES");
        write("DATA/a.bin", 5000);
        write("DATA/B.BIN", 100);
        write("DATA/empty", 0);
        write("DATA/MOVIES/INTRO.PMF", 3000);
        write("DATA/SUB/inner.txt", 10);
        runtime_.set_host_root(dir_);
    }
    ~Game() {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        fs::remove_all(dir_, ignored);
    }
    orvix::Runtime& runtime() { return runtime_; }

private:
    void write(const char* name, std::size_t n) {
        std::ofstream out(dir_ / name, std::ios::binary);
        for (std::size_t i = 0; i < n; ++i) {
            // Each byte depends on its offset: 1, 8, 15 and so on, repeating after 256 bytes.
            out.put(static_cast<char>(i * 7 + 1));
        }
    }
    fs::path dir_;
    orvix::Runtime runtime_{0x2000000};
};

// The input, read a field at a time; past its end every field is 0.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    // Past the end this neither advances nor fails, so a call whose fields are cut short still
    // runs, with zeros for the rest.
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    // Little-endian: bytes 34 12 give 0x1234. Each byte is widened before the shift because seek
    // asks for eight of them, and a shift of 32 or more would overflow an int.
    std::uint64_t number(int bytes) {
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            v |= std::uint64_t{byte()} << (8 * i);
        }
        return v;
    }
    // Stops at limit characters, at a NUL (which is consumed) or at the end of the input, so the
    // result never holds a NUL and may be empty.
    std::string text(std::size_t limit) {
        std::string s;
        while (s.size() < limit && !done()) {
            const char c = static_cast<char>(byte());
            if (c == '\0') {
                break;
            }
            s.push_back(c);
        }
        return s;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Spellings differ in device prefix and in case (b.bin is B.BIN on disk), and the list includes
// directories, an empty file and a name that doesn't exist.
const char* const paths[] = {"disc0:/DATA/a.bin",  "disc0:/data/b.bin",       "umd0:/DATA/empty", "disc0:/DATA",
                             "disc0:/DATA/MOVIES", "ms0:/DATA/SUB/inner.txt", "disc0:/",          "disc0:/none"};

class Session {
public:
    Session(orvix::Runtime& rt, Input& in) : rt_(rt), in_(in) {}

    // One byte picks the call, modulo 10, and the call then draws its own fields: 23 gives 3, a
    // seek. The tables are checked after every call, so an inconsistency is reported at the step
    // that caused it. Braced argument lists are evaluated left to right, which fixes the order in
    // which handle() and buffer() take their bytes.
    void step() {
        switch (in_.byte() % 10) {
        case 0: open(); break;
        case 1: read(); break;
        case 2: write(); break;
        case 3: seek(); break;
        // The handle stays in handles_ after the close, so later steps can also try closed
        // handles.
        case 4: call(mox::sceIoClose, {handle()}); break;
        case 5: dopen(); break;
        case 6: expect_one_of(call(mox::sceIoDread, {handle(), buffer()}), {0, 1, io_error_bad_handle}); break;
        case 7: call(mox::sceIoDclose, {handle()}); break;
        case 8: getstat(); break;
        default: devctl(); break;
        }
        check_tables();
    }

private:
    // Sets all six argument registers, with 0 for those not given, so that nothing left from an
    // earlier call reaches the handler. Only v0 is returned; seek reads v1 itself, before another
    // call can change it.
    std::uint32_t call(Handler fn, const std::vector<std::uint32_t>& args) {
        static constexpr unsigned regs[] = {reg::a0, reg::a1, reg::a2, reg::a3, reg::t0, reg::t1};
        orvix::AllegrexContext& ctx = rt_.context();
        for (std::size_t i = 0; i < std::size(regs); ++i) {
            ctx.gpr[regs[i]] = i < args.size() ? args[i] : 0;
        }
        fn(rt_, ctx);
        return ctx.gpr[reg::v0];
    }

    // A guest path: one of the tree's, a raw sector range, or text from the input.
    std::uint32_t path() {
        std::string text;
        const std::uint8_t kind = in_.byte() % 4;
        if (kind <= 1) {
            text = paths[in_.byte() % std::size(paths)];
        } else if (kind == 2) {
            // Large enough for the longest text, disc0:/sce_lbn0xff_size0xffff, which is 29
            // characters.
            char raw[64];
            std::snprintf(raw, sizeof raw, "disc0:/sce_lbn0x%x_size0x%llx", static_cast<unsigned>(in_.number(1)),
                          static_cast<unsigned long long>(in_.number(2)));
            text = raw;
        } else {
            text = in_.text(300);
        }
        // The extra byte copies the terminating NUL, without which the tail of a longer earlier
        // path would be read as part of this one.
        rt_.memory.copy_in(string_address, text.c_str(), text.size() + 1);
        return string_address;
    }
    // Mostly a handle this session has been given, open or closed: with 3, 4 and 5 known, a pick
    // of 7 gives index 1, handle 4. A pick of 0xF0 or more, or any pick while none is known, is
    // used as the handle number itself.
    std::uint32_t handle() {
        const std::uint8_t pick = in_.byte();
        if (pick >= 0xF0 || handles_.empty()) {
            return pick;
        }
        return *std::next(handles_.begin(), pick % handles_.size());
    }
    std::uint32_t buffer() {
        const std::uint8_t pick = in_.byte();
        // 16 picks in 256 give a bad address: 0xF1 is 241, and 241 % 4 = 1 selects 0x00001000.
        return pick < 0xF0 ? buffer_address : bad_addresses[pick % std::size(bad_addresses)];
    }

    // Checks an open's result against next_fd as it stood before the call. Results with the top
    // bit set are errors, and only "no entry" is accepted. Others must be exactly that next number
    // and never seen in this session, which files and directories share.
    void fresh(std::uint32_t result, std::uint32_t next_before) {
        if (result >= 0x80000000u) {
            if (result != io_error_no_entry) {
                mox::fuzz::fault("open failed with " + std::to_string(result));
            }
            return;
        }
        if (result != next_before || handles_.count(result) != 0) {
            mox::fuzz::fault("handle " + std::to_string(result) + " is not fresh");
        }
        handles_.insert(result);
    }

    void open() {
        const std::uint32_t p = path();
        const std::uint32_t text_flags = in_.byte();
        // Writes only to the two names of the tree that take them, so that the tree stays small.
        const std::string name = rt_.memory.read_c_string(p, 512);
        const bool writable = name == "ms0:/DATA/SUB/inner.txt" || name == "umd0:/DATA/empty";
        // For other names bit 1 is cleared and bit 0 set, so 0x42 becomes 0x41. The name is
        // compared exactly, so another spelling of a writable file is opened this way too.
        const std::uint32_t flags = writable ? text_flags : (text_flags & ~2u) | 1u;
        const std::uint32_t next = io().next_fd;
        try {
            fresh(call(mox::sceIoOpen, {p, flags, 0}), next);
        } catch (const orvix::Error&) {
            // A refused path must leave the counter where it was.
            same_next(next);
        }
    }
    void dopen() {
        const std::uint32_t next = io().next_fd;
        fresh(call(mox::sceIoDopen, {path()}), next);
    }
    void read() {
        const std::uint32_t fd = handle();
        const auto count = static_cast<std::uint32_t>(in_.number(2));
        const std::uint32_t result = call(mox::sceIoRead, {fd, buffer(), count});
        // The error code is itself larger than any count (at most 65,535), so it is exempted
        // first; any other error code fails the comparison.
        if (result != io_error_bad_handle && result > count) {
            mox::fuzz::fault("read of " + std::to_string(count) + " bytes gave " + std::to_string(result));
        }
    }
    void write() {
        const std::uint32_t fd = handle();
        const std::uint32_t count = in_.byte();
        const std::uint32_t result = call(mox::sceIoWrite, {fd, buffer(), count});
        // All or nothing: a partial count is a fault. The one-byte count also limits how much a
        // step can add to a file.
        expect_one_of(result, {0, count, io_error_bad_handle});
    }
    void seek() {
        const std::uint32_t fd = handle();
        const std::uint64_t offset = in_.number(8);
        // Values 0 to 4, so that whence values beyond the usual three are tried as well.
        const std::uint32_t whence = in_.byte() % 5;
        // The 64-bit offset takes the register pair a2 and a3, low word first. The 0 fills a1,
        // which the pair's alignment skips, and whence lands in t0.
        const std::uint32_t low = call(mox::sceIoLseek, {fd, 0, static_cast<std::uint32_t>(offset),
                                                         static_cast<std::uint32_t>(offset >> 32), whence});
        const std::uint32_t high = rt_.context().gpr[reg::v1];
        const std::uint64_t position = (std::uint64_t{high} << 32) | low;
        // An error comes back sign-extended to 64 bits, so both halves are compared; a low word
        // alone could belong to a real position.
        if (high == 0xFFFFFFFFu && (low == io_error_bad_handle || low == io_error_invalid_argument)) {
            return;
        }
        // A range seek must return the position now stored, and may reach the size but not pass
        // it. For a stream only the handle's existence is checked.
        if (const auto range = io().virtual_ranges.find(fd); range != io().virtual_ranges.end()) {
            if (position > range->second.size || position != range->second.position) {
                mox::fuzz::fault("range seek to " + std::to_string(position));
            }
        } else if (io().open_files.count(fd) == 0) {
            mox::fuzz::fault("seek of a handle that is no file gave " + std::to_string(position));
        }
    }
    void getstat() {
        const std::uint32_t p = path();
        try {
            expect_one_of(call(mox::sceIoGetstat, {p, buffer()}), {0, io_error_no_entry, io_error_invalid_argument});
        } catch (const orvix::Error&) {
        }
    }
    void devctl() {
        static const char* const devices[] = {"ms0:", "fatms0:", "mscmhc0:", "disc0:"};
        static constexpr std::uint32_t commands[] = {0x02025806, 0x02415823, 0x02425823, 0x02425824};
        const char* device = devices[in_.byte() % std::size(devices)];
        rt_.memory.copy_in(string_address, device, std::char_traits<char>::length(device) + 1);
        const std::uint8_t pick = in_.byte();
        // Picks below 0xF0 use a listed command; the rest take four input bytes as an arbitrary
        // one.
        const std::uint32_t command = pick < 0xF0 ? commands[pick % 4] : static_cast<std::uint32_t>(in_.number(4));
        const std::uint32_t result =
            call(mox::sceIoDevctl, {string_address, command, buffer(), in_.byte(), buffer(), in_.byte()});
        expect_one_of(result, {0, io_error_invalid_argument});
    }

    void expect_one_of(std::uint32_t result, std::initializer_list<std::uint32_t> allowed) {
        for (const std::uint32_t a : allowed) {
            if (result == a) {
                return;
            }
        }
        mox::fuzz::fault("unexpected result " + std::to_string(result));
    }
    void same_next(std::uint32_t next) {
        if (io().next_fd != next) {
            mox::fuzz::fault("a failed open took a handle");
        }
    }

    // Checks rules that hold between calls, whatever the last call returned.
    void check_tables() {
        mox::IoState& s = io();
        for (const auto& [fd, size] : s.raw_file_sizes) {
            if (s.open_files.count(fd) == 0) {
                mox::fuzz::fault("raw size of handle " + std::to_string(fd) + " without its stream");
            }
        }
        for (const auto& [fd, range] : s.virtual_ranges) {
            // A handle belongs to one table only: a sector range can't also be a stream or a
            // directory. A position equal to the size is allowed, as that is the end of the range.
            if (s.open_files.count(fd) != 0 || s.open_dirs.count(fd) != 0 || range.position > range.size) {
                mox::fuzz::fault("range handle " + std::to_string(fd) + " inconsistent");
            }
        }
        for (const auto& [key, file] : s.registered_files) {
            const std::string* start = s.sector_index.starting_at(file.first_sector);
            // Registered files take sectors from 32 up to, but not including, next_sector, and
            // looking up a file's first sector must lead back to the same key.
            if (file.first_sector < 32 || file.first_sector >= s.next_sector || start == nullptr || *start != key) {
                mox::fuzz::fault("registration of " + key + " inconsistent");
            }
        }
        // The loop above shows that every registration is in the index under its own sector; equal
        // counts then rule out leftover index entries.
        if (s.sector_index.size() != s.registered_files.size()) {
            mox::fuzz::fault("sector index and registrations differ");
        }
    }

    // Looked up on each use, since install_profile replaces the state between inputs.
    mox::IoState& io() { return *mox::kernel.io_state; }

    orvix::Runtime& rt_;
    Input& in_;
    // Every handle returned in this session; none is removed, which lets fresh() notice a reused
    // number.
    std::set<std::uint32_t> handles_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Game game;
    orvix::Runtime& rt = game.runtime();
    mox::install_profile(rt, 0x08900000); // a fresh IoState for every input
    Input in(data, size);
    Session session(rt, in);
    // Each step consumes at least its choice byte, so the loop ends with the input, and the limit
    // of 64 bounds the work for a long one.
    for (int steps = 0; steps < 64 && !in.done(); ++steps) {
        session.step();
    }
    return 0;
}

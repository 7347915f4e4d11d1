// sceIoGetstat and sceIoDevctl: the stat record of a host path and the memory-stick device commands.
#include "hle/io/io_diag.h"
#include "hle/io/io_handlers.h"
#include "hle/io/io_state.h"
#include "runtime/runtime.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace mox {

namespace fs = std::filesystem;
namespace reg = orvix::reg;

namespace {

constexpr std::uint32_t stat_mode_directory = 0x11FF;
constexpr std::uint32_t stat_mode_file = 0x21FF;
constexpr std::uint32_t stat_attr_directory = 0x10;
constexpr std::uint32_t stat_attr_file = 0x20;
// Each slot takes the 16 bytes that write_date_time fills, so the last one ends at byte 64 of the
// 88-byte record.
constexpr std::uint32_t stat_time_offsets[] = {16, 32, 48}; // st_ctime, st_atime, st_mtime

// The host's last-write time of path as local calendar time; nothing when the host cannot tell.
std::optional<std::tm> local_write_time(const fs::path& path) {
    // The error_code overload turns a failed lookup into an empty result where the plain overload
    // would throw.
    std::error_code ec;
    const fs::file_time_type written = fs::last_write_time(path, ec);
    if (ec) {
        return std::nullopt;
    }
    // The file clock may count from another epoch than the system clock, so its time must be
    // converted before to_time_t can take it; the cast then matches the system clock's own tick
    // length.
    const auto system = std::chrono::file_clock::to_sys(written);
    const std::time_t t =
        std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::system_clock::duration>(system));
    std::tm local{};
#ifdef _WIN32
    // localtime_s takes the result first and returns nonzero on failure, while localtime_r takes
    // it second and returns null, hence the two branches.
    if (localtime_s(&local, &t) != 0) {
        return std::nullopt;
    }
#else
    if (localtime_r(&t, &local) == nullptr) {
        return std::nullopt;
    }
#endif
    return local;
}

// A ScePspDateTime: year, month, day, hour, minute, second as 16-bit fields, then 32-bit microseconds (0).
void write_date_time(orvix::GuestMemory& m, std::uint32_t at, const std::tm& t) {
    // std::tm counts years from 1900 and months from 0, so tm_year 124 and tm_mon 0 are stored as
    // 2024 and 1.
    m.write16(at + 0, static_cast<std::uint32_t>(t.tm_year + 1900));
    m.write16(at + 2, static_cast<std::uint32_t>(t.tm_mon + 1));
    m.write16(at + 4, static_cast<std::uint32_t>(t.tm_mday));
    m.write16(at + 6, static_cast<std::uint32_t>(t.tm_hour));
    m.write16(at + 8, static_cast<std::uint32_t>(t.tm_min));
    m.write16(at + 10, static_cast<std::uint32_t>(t.tm_sec));
    m.write32(at + 12, 0);
}

constexpr std::uint32_t devctl_ms_inserted = 0x02025806; // the word 1
constexpr std::uint32_t devctl_set_ms_flag = 0x02415823; // memory_stick_flag from the input word
constexpr std::uint32_t devctl_get_ms_flag = 0x02425823; // memory_stick_flag
constexpr std::uint32_t devctl_ms_zero = 0x02425824;     // the word 0

bool ms_cmhc_device(std::string_view device) { return device == "ms0:" || device == "mscmhc0:"; }
bool fat_ms_device(std::string_view device) { return device == "ms0:" || device == "fatms0:"; }

// The answered commands: their devices, which word buffer they use and whether its length must be at least 4.
struct DevctlCommand {
    // The table decides which commands are accepted and how their buffer is checked; the switch in
    // sceIoDevctl decides what each one does. A new command needs both.
    std::uint32_t command;
    bool (*device_ok)(std::string_view device);
    bool input; // the input buffer (a2, a3), else the output buffer (t0, t1)
    bool length_checked;
};

constexpr DevctlCommand devctl_commands[] = {
    {devctl_ms_inserted, ms_cmhc_device, false, true},
    {devctl_set_ms_flag, fat_ms_device, true, true},
    {devctl_get_ms_flag, fat_ms_device, false, false},
    {devctl_ms_zero, fat_ms_device, false, true},
};

// Each command has one row, so the first match settles the answer: a known command on the wrong
// device gives null just like an unknown one. The pointer refers to the constant table and stays
// valid.
const DevctlCommand* find_devctl_command(std::uint32_t command, std::string_view device) {
    for (const DevctlCommand& c : devctl_commands) {
        if (c.command == command) {
            return c.device_ok(device) ? &c : nullptr;
        }
    }
    return nullptr;
}

std::string lower_hex(std::uint32_t value) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    // Digits come out lowest first and go in at the front: 0x2A gives "a", then "2a". Testing
    // after the loop body lets 0 produce "0" and not an empty text.
    do {
        text.insert(text.begin(), digits[value & 15]);
        value >>= 4;
    } while (value != 0);
    return text;
}

} // namespace

void sceIoGetstat(orvix::Runtime& rt, orvix::AllegrexContext& ctx) {
    orvix::GuestMemory& m = rt.memory;
    const std::uint32_t buffer = ctx.gpr[reg::a1];
    // The buffer is checked before the path is read, so a bad buffer gets its error code even when
    // reading the path would throw.
    if (buffer == 0 || !m.is_valid_range(buffer, sce_io_stat_size)) {
        ctx.gpr[reg::v0] = io_error_invalid_argument;
        return;
    }
    const std::string path = m.read_c_string(ctx.gpr[reg::a0], io_path_limit);
    const fs::path host = rt.resolve_host_path(path);
    std::error_code ec;
    const fs::file_status status = fs::status(host, ec);
    const bool directory = !ec && fs::is_directory(status);
    const bool regular = !ec && fs::is_regular_file(status);
    // A missing path, a failed query and anything that is neither a directory nor a regular file
    // all end here, before the guest buffer is touched.
    if (!directory && !regular) {
        ctx.gpr[reg::v0] = io_error_no_entry;
        return;
    }
    if (io_diag_enabled()) {
        write_io_line("[io] sceIoGetstat " + in_quotes(path));
    }
    std::uint64_t size = 0;
    if (regular) {
        const std::uintmax_t host_size = fs::file_size(host, ec);
        // If the size query fails, the call still succeeds and both size words read 0xFFFFFFFF. A
        // directory keeps size 0.
        size = ec ? ~std::uint64_t{0} : static_cast<std::uint64_t>(host_size);
    }
    // Clearing the whole record first leaves zeros in every field not written below, including the
    // three times when the host cannot tell them.
    m.zero(buffer, sce_io_stat_size);
    m.write32(buffer + 0, directory ? stat_mode_directory : stat_mode_file);
    m.write32(buffer + 4, directory ? stat_attr_directory : stat_attr_file);
    // The 64-bit size is stored low word first: 0x100000010 becomes 0x10 at offset 8 and 1 at
    // offset 12.
    m.write32(buffer + 8, static_cast<std::uint32_t>(size));
    m.write32(buffer + 12, static_cast<std::uint32_t>(size >> 32));
    if (const auto written = local_write_time(host)) {
        // All three times receive the last-write time, the only one that is queried.
        for (const std::uint32_t offset : stat_time_offsets) {
            write_date_time(m, buffer + offset, *written);
        }
    }
    ctx.gpr[reg::v0] = 0;
}

void sceIoDevctl(orvix::Runtime& rt, orvix::AllegrexContext& ctx) {
    orvix::GuestMemory& m = rt.memory;
    const std::uint32_t name = ctx.gpr[reg::a0];
    // A null name becomes an empty string, which no device check accepts, so it ends in the
    // invalid-argument answer below.
    const std::string device = name != 0 ? m.read_c_string(name, io_device_name_limit) : std::string();
    const std::uint32_t command = ctx.gpr[reg::a1];
    const DevctlCommand* answered = find_devctl_command(command, device);
    if (answered == nullptr) {
        if (io_diag_enabled()) {
            write_io_line("[io] unsupported sceIoDevctl device=" + device + " cmd=0x" + lower_hex(command));
        }
        ctx.gpr[reg::v0] = io_error_invalid_argument;
        return;
    }
    const std::uint32_t buffer = answered->input ? ctx.gpr[reg::a2] : ctx.gpr[reg::t0];
    const std::uint32_t length = answered->input ? ctx.gpr[reg::a3] : ctx.gpr[reg::t1];
    // Every command moves exactly one word, so four valid bytes are required before the switch
    // touches memory. The length register is ignored for devctl_get_ms_flag, which succeeds even
    // with length 0.
    if (buffer == 0 || !m.is_valid_range(buffer, 4) || (answered->length_checked && length < 4)) {
        ctx.gpr[reg::v0] = io_error_invalid_argument;
        return;
    }
    switch (command) {
    case devctl_ms_inserted: m.write32(buffer, 1); break;
    // Any nonzero word is stored as 1, so devctl_get_ms_flag reports 0 or 1, never the guest's
    // original value.
    case devctl_set_ms_flag: memory_stick_flag = m.read32(buffer) != 0 ? 1 : 0; break;
    case devctl_get_ms_flag: m.write32(buffer, memory_stick_flag); break;
    // Only devctl_ms_zero gets here, because find_devctl_command has already turned away commands
    // outside the table.
    default: m.write32(buffer, 0); break;
    }
    ctx.gpr[reg::v0] = 0;
}

} // namespace mox

/*
 * Writes guest RAM, and on request the EDRAM, to files at chosen vertical blanks. The settings are
 * taken from the environment once; each vertical blank is then tested against their range and
 * interval, and a match creates the directory, writes the files and logs the outcome. A file that
 * fails is logged and does not stop the next one, while a directory that cannot be created ends
 * the dump with an exception.
 */
#include "shell/ram_dump.h"

#include "base/diag_line.h"
#include "base/env_switch.h"
#include "base/narrow_path.h"
#include "runtime/runtime.h"

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

namespace mox {

namespace {

// The number of a variable that is set and not empty.
std::optional<std::uint64_t> dump_number(const char* name) {
    const auto value = orvix::env_value(name);
    if (!value || value->empty()) {
        return std::nullopt;
    }
    return orvix::parse_auto_base_prefix(*value);
}

} // namespace

RamDumpSettings read_ram_dump_settings() {
    RamDumpSettings s;
    const auto dir = orvix::env_value("ORVIX_RAM_DUMP_DIR");
    if (!dir || dir->empty()) {
        return s;
    }
    s.dir = std::filesystem::path(*dir);
    s.start = dump_number("ORVIX_RAM_DUMP_START_VBLANK").value_or(0);
    // Without an end the range is the start alone, so a start of 600 dumps once, at 600. An end
    // below the start matches nothing.
    s.end = dump_number("ORVIX_RAM_DUMP_END_VBLANK").value_or(s.start);
    s.interval = dump_number("ORVIX_RAM_DUMP_INTERVAL").value_or(1);
    // A zero interval would make ram_dump_due divide by zero.
    if (s.interval == 0) {
        s.interval = 1;
    }
    s.vram = dump_number("ORVIX_RAM_DUMP_VRAM").value_or(0) != 0;
    s.enabled = true;
    return s;
}

RamDumpSettings& ram_dump_settings() {
    static RamDumpSettings settings = read_ram_dump_settings();
    return settings;
}

bool ram_dump_due(const RamDumpSettings& s, std::uint64_t vblank) {
    // The start is compared first, so the unsigned subtraction cannot wrap. Start 100, end 200 and
    // interval 50 match 100, 150 and 200.
    return s.enabled && s.start <= vblank && vblank <= s.end && (vblank - s.start) % s.interval == 0;
}

std::string ram_dump_name(std::uint64_t vblank) {
    char digits[32];
    // Six is a minimum width: 42 becomes 000042, and 1234567 keeps its seven digits.
    std::snprintf(digits, sizeof digits, "%06llu", static_cast<unsigned long long>(vblank));
    return std::string("ram_vblank_") + digits;
}

bool write_binary_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) {
        return false;
    }
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffered bytes and can fail itself, so the result is taken only
    // afterwards.
    file.close();
    return !file.fail();
}

void write_ram_dump(const orvix::Runtime& rt, const RamDumpSettings& s, std::uint64_t vblank) {
    std::error_code error;
    std::filesystem::create_directories(s.dir, error);
    if (error) {
        throw std::filesystem::filesystem_error("create_directories", s.dir, error);
    }
    const std::string name = ram_dump_name(vblank);
    const std::filesystem::path ram_path = s.dir / (name + ".bin");
    const orvix::GuestBytes& ram = rt.memory.ram();
    bool written = true;
    const auto report_failure = [&](const std::filesystem::path& path) {
        orvix::DiagLine("[ram-dump]").dec("vblank", vblank).str("failed", orvix::narrow_path(path)).write();
        // Either file clears this, so a failed EDRAM file also holds back the success line of a
        // RAM file that was written.
        written = false;
    };
    if (!write_binary_file(ram_path, {ram.data(), ram.size()})) {
        report_failure(ram_path);
    }
    if (s.vram) {
        const std::filesystem::path vram_path = s.dir / (name + ".vram.bin");
        const orvix::GuestBytes& edram = rt.memory.edram();
        if (!write_binary_file(vram_path, {edram.data(), edram.size()})) {
            report_failure(vram_path);
        }
    }
    if (written) {
        orvix::DiagLine("[ram-dump]")
            .dec("vblank", vblank)
            .str("path", orvix::narrow_path(ram_path))
            .dec("bytes", ram.size())
            .write();
    }
}

void dump_ram_at_vblank(orvix::Runtime& rt, std::uint64_t vblank) {
    const RamDumpSettings& s = ram_dump_settings();
    if (ram_dump_due(s, vblank)) {
        write_ram_dump(rt, s, vblank);
    }
}

} // namespace mox

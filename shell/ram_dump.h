#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace orvix {
class Runtime;
}

namespace mox {

// Which vertical blanks get their guest RAM (and optionally the EDRAM) written to files, from ORVIX_RAM_DUMP_DIR,
// _START_VBLANK, _END_VBLANK, _INTERVAL and _VRAM.
struct RamDumpSettings {
    std::filesystem::path dir;
    std::uint64_t start = 0;
    std::uint64_t end = 0; // the value of start unless set
    std::uint64_t interval = 1;
    bool vram = false;
    bool enabled = false; // ORVIX_RAM_DUMP_DIR is set and not empty
};

// The settings as the environment holds them now: without ORVIX_RAM_DUMP_DIR the other variables are not read.
RamDumpSettings read_ram_dump_settings();

// The process's settings, read by the first call (the first vertical-blank wait).
RamDumpSettings& ram_dump_settings();

// start <= n <= end and (n - start) a multiple of the interval, while enabled.
bool ram_dump_due(const RamDumpSettings& settings, std::uint64_t vblank);

// "ram_vblank_" and the vertical blank in decimal, zero-padded to six digits.
std::string ram_dump_name(std::uint64_t vblank);

// Writes bytes to path, creating the file or cutting it to length 0; false when it could not be opened or written.
bool write_binary_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Creates the directory (a failure throws the filesystem error of "create_directories"), writes the RAM file and, when
// asked, the ".vram.bin" file, and writes one "[ram-dump]" line per file that failed, or the success line.
void write_ram_dump(const orvix::Runtime& rt, const RamDumpSettings& settings, std::uint64_t vblank);

// The dump step of a vertical-blank wait: dumps vertical blank number vblank when it is one to dump.
void dump_ram_at_vblank(orvix::Runtime& rt, std::uint64_t vblank);

} // namespace mox

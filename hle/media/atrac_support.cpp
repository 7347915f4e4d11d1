/*
 * Looks up ATRAC slots, reports failures, and ties a slot to a file on the host. A source is
 * identified by its extension, exact size and first bytes, first among the registered files and
 * then by searching the disc. The decoder is opened only when asked for, from the slot's source
 * path and sample position, so both must be set before that.
 */
#include "hle/media/atrac_support.h"

#include "base/env_switch.h"
#include "base/format_hex.h"
#include "base/narrow_path.h"
#include "hle/kernel/kernel_state.h"
#include "hle/media/disc_search.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace mox {

bool atrac_diag() {
    static const bool on = orvix::env_present("MOX_ATRAC_DIAG") || orvix::env_present("ORVIX_ATRAC_DIAG");
    return on;
}

AtracSlot* find_atrac_slot(std::uint32_t id) {
    // The id is unsigned, so a negative guest value becomes a huge one and fails the range test
    // before the table is indexed.
    if (id < atrac_slot_count && kernel.atrac_slots[id].in_use) {
        return &kernel.atrac_slots[id];
    }
    if (atrac_diag()) {
        std::fprintf(stderr, "[atrac] bad id %d uid=%u t=%llu\n", static_cast<int>(id), kernel.current_uid,
                     static_cast<unsigned long long>(kernel.clock.time_us));
    }
    return nullptr;
}

void atrac_fail(orvix::AllegrexContext& ctx, std::uint32_t code, const char* message) {
    ctx.gpr[orvix::reg::v0] = code;
    if (atrac_diag()) {
        std::fprintf(stderr, "[atrac] %s failed %s uid=%u t=%llu\n", message, orvix::format_hex32(code).c_str(),
                     kernel.current_uid, static_cast<unsigned long long>(kernel.clock.time_us));
    }
}

bool has_atrac_extension(const std::filesystem::path& path) {
    const std::string ext = upper_extension(path);
    return ext == ".AT3" || ext == ".AA3" || ext == ".OMA";
}

bool file_starts_with(const std::filesystem::path& path, const std::uint8_t* bytes, std::size_t n) {
    const std::vector<std::uint8_t> start = read_file_start(path, n);
    // The size test comes first: a file shorter than n bytes never matches, and std::equal does
    // not read past the given bytes.
    return start.size() == n && std::equal(start.begin(), start.end(), bytes);
}

std::filesystem::path find_atrac_source(orvix::Runtime& rt, std::uint32_t file_size, const std::uint8_t* bytes,
                                        std::size_t n) {
    std::filesystem::path found = find_registered_file(*kernel.io_state, [&](const RegisteredFile& file) {
        // The size and extension are compared first, so that only likely candidates have their
        // contents read.
        return file.size == file_size && has_atrac_extension(file.host_path) &&
               file_starts_with(file.host_path, bytes, n);
    });
    if (found.empty()) {
        found = find_file_on_disc(rt, [&](const std::filesystem::path& path, std::uint64_t size) {
            return has_atrac_extension(path) && size == file_size && file_starts_with(path, bytes, n);
        });
    }
    return found;
}

bool open_atrac_decoder(AtracSlot& slot) {
    if (audio_decoder_is_open(slot.decoder)) {
        return true;
    }
    if (slot.source_path.empty()) {
        return false;
    }
    // A total of 0 means the length is unknown, so the position is used as it is. Otherwise it is
    // held to the end: position 5,000 of 4,096 samples opens at 4,096.
    const std::uint64_t start =
        slot.total_samples == 0 ? slot.position : std::min<std::uint64_t>(slot.position, slot.total_samples);
    if (!open_audio_decoder(slot.decoder, slot.source_path, slot.sampling_rate, 2, start)) {
        return false;
    }
    if (atrac_diag()) {
        std::fprintf(stderr, "[atrac] decoder opened source=\"%s\" sample=%llu\n",
                     orvix::narrow_path(slot.source_path).c_str(), static_cast<unsigned long long>(slot.position));
    }
    return true;
}

} // namespace mox

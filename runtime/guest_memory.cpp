/*
 * Backs guest addresses with two host buffers, one for EDRAM and one for RAM. An address is
 * masked, tested by is_valid_range and turned by translate_address into a region and an offset; an
 * address outside both throws Error, except in host_pointer, which gives null. Values are
 * assembled byte by byte in little-endian order, while block operations work in chunks that end at
 * a buffer's edge. The write methods call log_watched_write before they change any byte, so the
 * old value can still be reported.
 */
#include "runtime/guest_memory.h"

#include "base/env_switch.h"
#include "base/error.h"
#include "base/format_hex.h"
#include "runtime/current_thread.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <iostream>

namespace orvix {

namespace {

constexpr std::uint32_t ram_size_32mib = 0x2000000u;
constexpr std::uint32_t ram_size_64mib = 0x4000000u;

[[noreturn]] void throw_outside(std::uint32_t addr) {
    throw Error("Guest memory access outside PSP RAM/EDRAM at " + orvix::format_hex32(addr));
}

// Returns its argument so that it can run inside the initialiser of ram_bytes: a refused size
// throws before that buffer is allocated.
std::uint32_t checked_ram_size(std::uint32_t ram_size) {
    if (ram_size != ram_size_32mib && ram_size != ram_size_64mib) {
        throw Error("PSP RAM size must be 32 MiB or 64 MiB");
    }
    return ram_size;
}

} // namespace

GuestMemory::GuestMemory(std::uint32_t ram_size)
    : edram_bytes(edram_size), ram_bytes(checked_ram_size(ram_size)), write_watch(env_present("ORVIX_WATCH_WRITE")) {
    ram_data = ram_bytes.data();
    // Each limit is the last offset where an access of 1, 2 or 4 bytes still fits. For 32 MiB they
    // are 0x1FFFFFF, 0x1FFFFFE and 0x1FFFFFC.
    ram_limit8 = ram_size - 1;
    ram_limit16 = ram_size - 2;
    ram_limit32 = ram_size - 4;
}

bool GuestMemory::is_valid_range(std::uint32_t addr, std::uint64_t len) const {
    const std::uint64_t m = addr & guest_address_mask;
    // Each end is compared as "len <= end - m" so that no length can overflow the sum.
    if (in_edram_window(addr)) {
        return len <= edram_window_end - m;
    }
    const std::uint64_t ram_end = std::uint64_t{ram_base} + ram_bytes.size();
    // An address exactly at the end of RAM passes only with length 0. The lower and upper tests
    // come first, so the subtraction cannot wrap.
    return m >= ram_base && m <= ram_end && len <= ram_end - m;
}

GuestLocation GuestMemory::translate_address(std::uint32_t addr, std::uint64_t len) const {
    if (!is_valid_range(addr, len)) {
        throw_outside(addr);
    }
    if (in_edram_window(addr)) {
        // The mask works as a remainder only because edram_size is a power of two. Window
        // addresses a multiple of that size apart reach the same byte.
        return GuestLocation{MemoryRegion::Edram, addr & (edram_size - 1)};
    }
    return GuestLocation{MemoryRegion::Ram, ram_offset(addr)};
}

void GuestMemory::check_range(std::uint32_t addr, std::uint64_t len) const {
    if (!is_valid_range(addr, len)) {
        throw_outside(addr);
    }
}

std::uint32_t GuestMemory::read8_checked(std::uint32_t addr) const { return byte_at(translate_address(addr, 1)); }

std::uint32_t GuestMemory::read16_checked(std::uint32_t addr) const {
    const std::uint32_t b0 = byte_at(translate_address(addr, 1));
    const std::uint32_t b1 = byte_at(translate_address(addr + 1, 1));
    return b0 | (b1 << 8);
}

// Each byte is translated separately, so the address need not be aligned and the value may cross a
// buffer's edge. Bytes 78 56 34 12 give 0x12345678.
std::uint32_t GuestMemory::read32_checked(std::uint32_t addr) const {
    std::uint32_t value = 0;
    for (std::uint32_t i = 0; i < 4; ++i) {
        value |= std::uint32_t{byte_at(translate_address(addr + i, 1))} << (8 * i);
    }
    return value;
}

void GuestMemory::write8_checked(std::uint32_t addr, std::uint32_t value) {
    std::uint8_t& target = byte_at(translate_address(addr, 1));
    log_watched_write(addr, 1, "store8", target, value & 0xFFu);
    target = static_cast<std::uint8_t>(value);
}

void GuestMemory::write16_checked(std::uint32_t addr, std::uint32_t value) {
    // Reading the old value also proves that both bytes are in range, so the loop below cannot
    // throw after storing just one of them.
    const std::uint32_t old = read16_checked(addr);
    log_watched_write(addr, 2, "store16", old, value & 0xFFFFu);
    for (std::uint32_t i = 0; i < 2; ++i) {
        byte_at(translate_address(addr + i, 1)) = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

void GuestMemory::write32_checked(std::uint32_t addr, std::uint32_t value) {
    // As in write16_checked, this read throws for a bad address before any of the four bytes is
    // changed.
    const std::uint32_t old = read32_checked(addr);
    log_watched_write(addr, 4, "store32", old, value);
    for (std::uint32_t i = 0; i < 4; ++i) {
        byte_at(translate_address(addr + i, 1)) = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

// Returns null rather than throwing. The bytes must lie in one piece in the host buffer, so 32
// bytes starting 16 before the end of EDRAM give null even where copy_out could follow the wrap.
// Writes made through the pointer do not reach log_watched_write.
const std::uint8_t* GuestMemory::host_pointer(std::uint32_t addr, std::uint64_t len) const {
    if (in_edram_window(addr)) {
        const std::uint64_t off = addr & (edram_size - 1);
        return len <= edram_size - off ? edram_bytes.data() + off : nullptr;
    }
    const std::uint32_t m = addr & guest_address_mask;
    if (m < ram_base) {
        return nullptr;
    }
    const std::uint64_t off = m - ram_base;
    // The offset is tested first; otherwise the subtraction could wrap and let a huge length pass.
    if (off > ram_bytes.size() || len > ram_bytes.size() - off) {
        return nullptr;
    }
    return ram_data + off;
}

std::uint8_t* GuestMemory::host_pointer(std::uint32_t addr, std::uint64_t len) {
    return const_cast<std::uint8_t*>(static_cast<const GuestMemory&>(*this).host_pointer(addr, len));
}

void GuestMemory::copy_in(std::uint32_t addr, const void* data, std::uint64_t len) {
    // Testing the whole range up front means a bad one throws before anything is copied.
    check_range(addr, len);
    // A block write reports its address and length only; both value fields are printed as zero.
    log_watched_write(addr, len, "copy_in", 0, 0);
    const auto* source = static_cast<const std::uint8_t*>(data);
    std::uint64_t done = 0;
    while (done < len) {
        const GuestLocation where = translate_address(addr + static_cast<std::uint32_t>(done), 1);
        GuestBytes& region = where.region == MemoryRegion::Edram ? edram_bytes : ram_bytes;
        // A chunk stops at the end of the buffer and the next round translates the address again.
        // Forty bytes starting 16 before the end of EDRAM are copied as 16 and then 24 from its
        // start.
        const std::uint64_t chunk = std::min<std::uint64_t>(region.size() - where.offset, len - done);
        std::memcpy(region.data() + where.offset, source + done, chunk);
        done += chunk;
    }
}

void GuestMemory::copy_out(std::uint32_t addr, void* data, std::uint64_t len) const {
    check_range(addr, len);
    auto* dest = static_cast<std::uint8_t*>(data);
    std::uint64_t done = 0;
    while (done < len) {
        const GuestLocation where = translate_address(addr + static_cast<std::uint32_t>(done), 1);
        const GuestBytes& region = where.region == MemoryRegion::Edram ? edram_bytes : ram_bytes;
        const std::uint64_t chunk = std::min<std::uint64_t>(region.size() - where.offset, len - done);
        std::memcpy(dest + done, region.data() + where.offset, chunk);
        done += chunk;
    }
}

void GuestMemory::zero(std::uint32_t addr, std::uint64_t len) {
    check_range(addr, len);
    log_watched_write(addr, len, "zero", 0, 0);
    std::uint64_t done = 0;
    while (done < len) {
        const GuestLocation where = translate_address(addr + static_cast<std::uint32_t>(done), 1);
        GuestBytes& region = where.region == MemoryRegion::Edram ? edram_bytes : ram_bytes;
        const std::uint64_t chunk = std::min<std::uint64_t>(region.size() - where.offset, len - done);
        std::memset(region.data() + where.offset, 0, chunk);
        done += chunk;
    }
}

// The limit counts the terminator, so "abc" needs n of at least 4, and n = 0 throws. Bytes are
// tested one at a time, so a string may end just before the edge of memory even if n reaches past
// it.
std::string GuestMemory::read_c_string(std::uint32_t addr, std::uint64_t n) const {
    std::string text;
    if (n > 15) {
        text.reserve(std::min<std::uint64_t>(n, 64));
    }
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint8_t c = byte_at(translate_address(addr + static_cast<std::uint32_t>(i), 1));
        if (c == 0) {
            return text;
        }
        text.push_back(static_cast<char>(c));
    }
    throw Error("Unterminated guest string at " + orvix::format_hex32(addr));
}

// Unlike read_c_string, a field filled to its last byte without a zero is valid and gives all n
// characters.
std::string GuestMemory::read_text_field(std::uint32_t addr, std::uint64_t n) const {
    std::string text;
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint8_t c = byte_at(translate_address(addr + static_cast<std::uint32_t>(i), 1));
        if (c == 0) {
            break;
        }
        text.push_back(static_cast<char>(c));
    }
    return text;
}

// The watch stays off when the address is unset, empty or unparsable. A size that is missing or
// zero keeps the default of WriteWatchConfig.
WriteWatchConfig load_watch_write_config() {
    WriteWatchConfig config;
    const std::optional<std::string> address = env_value("ORVIX_WATCH_WRITE");
    if (!address || address->empty()) {
        return config;
    }
    const std::optional<std::uint64_t> parsed = parse_auto_base(*address);
    if (!parsed) {
        return config;
    }
    config.enabled = true;
    config.address = static_cast<std::uint32_t>(*parsed);
    if (const std::optional<std::uint64_t> size = env_number("ORVIX_WATCH_WRITE_SIZE"); size && *size != 0) {
        config.size = static_cast<std::uint32_t>(*size);
    }
    return config;
}

void log_watched_write(std::uint32_t addr, std::uint64_t size, const char* op, std::uint64_t old_value,
                       std::uint64_t new_value) {
    // Read once, at the first call; changing the environment later has no effect.
    static const WriteWatchConfig config = load_watch_write_config();
    if (size == 0 || !config.enabled) {
        return;
    }
    const std::uint64_t a = addr & guest_address_mask;
    // Both addresses are masked, so aliases of one location match. With a watch of 4 bytes at
    // 0x08800000, a write at 0x087FFFF0 is logged for 32 bytes, since 16 < 32, but not for 16.
    const std::uint64_t w = config.address & guest_address_mask;
    // Half-open ranges overlap; written without a + size, which a huge size could overflow.
    if (!(a < w + config.size && (w < a || w - a < size))) {
        return;
    }
    // Ten characters leave no room for a terminator, so the strings below are built with an
    // explicit length.
    char pc[10];
    char where[10];
    orvix::format_hex32_to(last_dispatch_pc(), pc);
    orvix::format_hex32_to(addr, where);
    char numbers[160];
    std::snprintf(numbers, sizeof numbers, " size=%" PRIu64 " old=0x%" PRIx64 " new=0x%" PRIx64 "\n", size, old_value,
                  new_value);
    std::string line = "[watch-write] uid=" + std::to_string(static_cast<std::int32_t>(current_thread_uid())) +
                       " name=" + current_thread_name() + " pc=" + std::string(pc, 10) + " op=" + op +
                       " address=" + std::string(where, 10) + numbers;
    std::cerr << line << std::flush;
}

} // namespace orvix

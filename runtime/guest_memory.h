#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace orvix {

static_assert(std::endian::native == std::endian::little, "guest memory is read and written in host byte order");
static_assert(sizeof(bool) == 1, "write_watch is copied into translated code as one byte");

// The PSP memory map as the guest sees it (addresses after masking with guest_address_mask).
inline constexpr std::uint32_t guest_address_mask = 0x1FFFFFFFu;
inline constexpr std::uint32_t edram_base = 0x04000000u;
inline constexpr std::uint32_t edram_size = 0x00200000u; // 2 MiB, shown four times in its window
inline constexpr std::uint32_t edram_window_end = 0x04800000u;
inline constexpr std::uint32_t ram_base = 0x08000000u;

// A guest memory region's bytes, zero when made and fixed in size. They come from calloc, so a large region is fresh
// zero pages from the OS and costs nothing until the guest touches it; nothing walks the bytes one by one on the way
// in or out (a vector would, in builds that keep its per-element loops: unoptimised or instrumented ones).
class GuestBytes {
public:
    explicit GuestBytes(std::size_t size) : bytes_(static_cast<std::uint8_t*>(std::calloc(size, 1))), size_(size) {
        if (bytes_ == nullptr && size != 0) {
            throw std::bad_alloc();
        }
    }
    ~GuestBytes() { std::free(bytes_); }
    GuestBytes(const GuestBytes&) = delete;
    GuestBytes& operator=(const GuestBytes&) = delete;

    std::uint8_t* data() { return bytes_; }
    const std::uint8_t* data() const { return bytes_; }
    std::size_t size() const { return size_; }
    std::uint8_t& operator[](std::size_t i) { return bytes_[i]; }
    const std::uint8_t& operator[](std::size_t i) const { return bytes_[i]; }

private:
    std::uint8_t* bytes_;
    std::size_t size_;
};

enum class MemoryRegion : std::uint8_t { Edram = 0, Ram = 1 };

struct GuestLocation {
    MemoryRegion region;
    std::uint64_t offset; // byte offset into that region's vector
};

// The diagnostic write watch: every store that overlaps [address, address + size) prints one line.
struct WriteWatchConfig {
    bool enabled = false;
    std::uint32_t address = 0;
    std::uint32_t size = 4;
};

// Reads ORVIX_WATCH_WRITE and ORVIX_WATCH_WRITE_SIZE. log_watched_write keeps the result of its first call.
WriteWatchConfig load_watch_write_config();

// The write-watch check: prints a "[watch-write]" line to standard error when [addr, addr + size) overlaps the
// watched range. op names the store ("store8", "store16", "store32", "copy_in", "zero").
void log_watched_write(std::uint32_t addr, std::uint64_t size, const char* op, std::uint64_t old_value,
                       std::uint64_t new_value);

// EDRAM and main RAM. Translated code copies ram_data, the ram_limit fields and write_watch into its own view and
// touches RAM directly when the offset (addr & 0x1FFFFFFF) - 0x08000000 is at most the limit for the width; every
// other access comes here. An access outside both regions throws Error.
class GuestMemory {
public:
    explicit GuestMemory(std::uint32_t ram_size);
    GuestMemory(const GuestMemory&) = delete;
    GuestMemory& operator=(const GuestMemory&) = delete;

    GuestBytes edram_bytes;
    GuestBytes ram_bytes;
    std::uint8_t* ram_data = nullptr;
    std::uint32_t ram_limit8 = 0; // inclusive: largest RAM offset of a direct 8-bit access
    std::uint32_t ram_limit16 = 0;
    std::uint32_t ram_limit32 = 0;
    bool write_watch = false; // every store takes the checked path

    bool is_valid_range(std::uint32_t addr, std::uint64_t len) const;
    GuestLocation translate_address(std::uint32_t addr, std::uint64_t len) const;

    std::uint32_t read8(std::uint32_t addr) const {
        const std::uint32_t off = ram_offset(addr);
        if (off <= ram_limit8) {
            return ram_data[off];
        }
        if (in_edram_window(addr)) {
            return edram_bytes[addr & (edram_size - 1)];
        }
        return read8_checked(addr);
    }
    std::uint32_t read16(std::uint32_t addr) const {
        const std::uint32_t off = ram_offset(addr);
        if (off <= ram_limit16) {
            return load_le<std::uint16_t>(ram_data + off);
        }
        const std::uint32_t e = addr & (edram_size - 1);
        if (in_edram_window(addr) && e <= edram_size - 2) {
            return load_le<std::uint16_t>(edram_bytes.data() + e);
        }
        return read16_checked(addr);
    }
    std::uint32_t read32(std::uint32_t addr) const {
        const std::uint32_t off = ram_offset(addr);
        if (off <= ram_limit32) {
            return load_le<std::uint32_t>(ram_data + off);
        }
        const std::uint32_t e = addr & (edram_size - 1);
        if (in_edram_window(addr) && e <= edram_size - 4) {
            return load_le<std::uint32_t>(edram_bytes.data() + e);
        }
        return read32_checked(addr);
    }

    void write8(std::uint32_t addr, std::uint32_t value) {
        if (!write_watch) {
            const std::uint32_t off = ram_offset(addr);
            if (off <= ram_limit8) {
                ram_data[off] = static_cast<std::uint8_t>(value);
                return;
            }
            if (in_edram_window(addr)) {
                edram_bytes[addr & (edram_size - 1)] = static_cast<std::uint8_t>(value);
                return;
            }
        }
        write8_checked(addr, value);
    }
    void write16(std::uint32_t addr, std::uint32_t value) {
        if (!write_watch) {
            const std::uint32_t off = ram_offset(addr);
            if (off <= ram_limit16) {
                store_le<std::uint16_t>(ram_data + off, value);
                return;
            }
            const std::uint32_t e = addr & (edram_size - 1);
            if (in_edram_window(addr) && e <= edram_size - 2) {
                store_le<std::uint16_t>(edram_bytes.data() + e, value);
                return;
            }
        }
        write16_checked(addr, value);
    }
    void write32(std::uint32_t addr, std::uint32_t value) {
        if (!write_watch) {
            const std::uint32_t off = ram_offset(addr);
            if (off <= ram_limit32) {
                store_le<std::uint32_t>(ram_data + off, value);
                return;
            }
            const std::uint32_t e = addr & (edram_size - 1);
            if (in_edram_window(addr) && e <= edram_size - 4) {
                store_le<std::uint32_t>(edram_bytes.data() + e, value);
                return;
            }
        }
        write32_checked(addr, value);
    }

    // Byte by byte through translate_address: these follow the EDRAM mirror and name the first byte outside.
    std::uint32_t read8_checked(std::uint32_t addr) const;
    std::uint32_t read16_checked(std::uint32_t addr) const;
    std::uint32_t read32_checked(std::uint32_t addr) const;
    // All old bytes are read (and checked) before the watch line and before anything is written.
    void write8_checked(std::uint32_t addr, std::uint32_t value);
    void write16_checked(std::uint32_t addr, std::uint32_t value);
    void write32_checked(std::uint32_t addr, std::uint32_t value);

    // The MIPS lwl, lwr, swl and swr merges (little-endian).
    std::uint32_t load_word_left(std::uint32_t addr, std::uint32_t reg) const {
        const std::uint32_t m = aligned_word(addr);
        switch (addr & 3) {
        case 0: return (m << 24) | (reg & 0x00FFFFFFu);
        case 1: return (m << 16) | (reg & 0x0000FFFFu);
        case 2: return (m << 8) | (reg & 0x000000FFu);
        default: return m;
        }
    }
    std::uint32_t load_word_right(std::uint32_t addr, std::uint32_t reg) const {
        const std::uint32_t m = aligned_word(addr);
        switch (addr & 3) {
        case 0: return m;
        case 1: return (reg & 0xFF000000u) | (m >> 8);
        case 2: return (reg & 0xFFFF0000u) | (m >> 16);
        default: return (reg & 0xFFFFFF00u) | (m >> 24);
        }
    }
    void store_word_left(std::uint32_t addr, std::uint32_t reg) {
        const std::uint32_t m = aligned_word(addr);
        std::uint32_t merged;
        switch (addr & 3) {
        case 0: merged = (m & 0xFFFFFF00u) | (reg >> 24); break;
        case 1: merged = (m & 0xFFFF0000u) | (reg >> 16); break;
        case 2: merged = (m & 0xFF000000u) | (reg >> 8); break;
        default: merged = reg; break;
        }
        store_aligned_word(addr, merged);
    }
    void store_word_right(std::uint32_t addr, std::uint32_t reg) {
        const std::uint32_t m = aligned_word(addr);
        std::uint32_t merged;
        switch (addr & 3) {
        case 0: merged = reg; break;
        case 1: merged = (reg << 8) | (m & 0x000000FFu); break;
        case 2: merged = (reg << 16) | (m & 0x0000FFFFu); break;
        default: merged = (reg << 24) | (m & 0x00FFFFFFu); break;
        }
        store_aligned_word(addr, merged);
    }

    // Direct pointer to [addr, addr + len) when it lies in one region's vector (never across an EDRAM mirror
    // boundary); null otherwise.
    std::uint8_t* host_pointer(std::uint32_t addr, std::uint64_t len);
    const std::uint8_t* host_pointer(std::uint32_t addr, std::uint64_t len) const;

    // Block operations check the whole range first (naming its start) and follow the EDRAM mirror.
    void copy_in(std::uint32_t addr, const void* data, std::uint64_t len);
    void copy_out(std::uint32_t addr, void* data, std::uint64_t len) const;
    void zero(std::uint32_t addr, std::uint64_t len);

    // The NUL-terminated string at addr; Error when no zero byte comes within n bytes.
    std::string read_c_string(std::uint32_t addr, std::uint64_t n) const;
    // The text of a fixed-size field of n bytes at addr: its bytes up to the first zero byte, or all n of them.
    std::string read_text_field(std::uint32_t addr, std::uint64_t n) const;

    static void memory_barrier() { std::atomic_thread_fence(std::memory_order_seq_cst); }

    GuestBytes& ram() { return ram_bytes; }
    const GuestBytes& ram() const { return ram_bytes; }
    GuestBytes& edram() { return edram_bytes; }
    const GuestBytes& edram() const { return edram_bytes; }

private:
    static std::uint32_t ram_offset(std::uint32_t addr) { return (addr & guest_address_mask) - ram_base; }
    static bool in_edram_window(std::uint32_t addr) { return (addr & 0x1F800000u) == edram_base; }

    template <typename T>
    static std::uint32_t load_le(const std::uint8_t* p) {
        T v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    template <typename T>
    static void store_le(std::uint8_t* p, std::uint32_t value) {
        const T v = static_cast<T>(value);
        std::memcpy(p, &v, sizeof v);
    }

    std::uint32_t aligned_word(std::uint32_t addr) const {
        const std::uint32_t off = ram_offset(addr & ~3u);
        if (off <= ram_limit32) {
            return load_le<std::uint32_t>(ram_data + off);
        }
        return read32(addr & ~3u);
    }
    void store_aligned_word(std::uint32_t addr, std::uint32_t merged) {
        const std::uint32_t a4 = addr & ~3u;
        if (write_watch) {
            write32_checked(a4, merged);
            return;
        }
        const std::uint32_t off = ram_offset(a4);
        if (off <= ram_limit32) {
            store_le<std::uint32_t>(ram_data + off, merged);
            return;
        }
        write32(a4, merged);
    }

    std::uint8_t& byte_at(GuestLocation where) {
        return where.region == MemoryRegion::Edram ? edram_bytes[where.offset] : ram_bytes[where.offset];
    }
    std::uint8_t byte_at(GuestLocation where) const {
        return where.region == MemoryRegion::Edram ? edram_bytes[where.offset] : ram_bytes[where.offset];
    }
    void check_range(std::uint32_t addr, std::uint64_t len) const;
};

} // namespace orvix

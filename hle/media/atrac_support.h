#pragma once

// What the sceAtrac3plus handlers share: the slot lookup, failures, the diagnostics switch, the source search and the
// decoder's opening.

#include "hle/media/atrac_slot.h"
#include "runtime/allegrex_context.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace orvix {
class Runtime;
}

namespace mox {

// MOX_ATRAC_DIAG or ORVIX_ATRAC_DIAG, read once.
bool atrac_diag();

// The slot of an id in use; nothing for an id above 5 or a free one (with the switch on, a "bad id" line).
AtracSlot* find_atrac_slot(std::uint32_t id);

// v0 = code, and with the switch on a line naming what failed.
void atrac_fail(orvix::AllegrexContext& ctx, std::uint32_t code, const char* message);

// The extension is ".AT3", ".AA3" or ".OMA", in any case.
bool has_atrac_extension(const std::filesystem::path& path);

// The file's first n bytes are the n given ones.
bool file_starts_with(const std::filesystem::path& path, const std::uint8_t* bytes, std::size_t n);

// The host file of file_size bytes that starts with the n given bytes: a registered disc file, else one found by the
// disc walk; empty when there is none.
std::filesystem::path find_atrac_source(orvix::Runtime& rt, std::uint32_t file_size, const std::uint8_t* bytes,
                                        std::size_t n);

// Opens the slot's decoder at its position unless it is open; false without a source or when the open fails.
bool open_atrac_decoder(AtracSlot& slot);

} // namespace mox

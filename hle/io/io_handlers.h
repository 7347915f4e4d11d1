#pragma once

#include "runtime/allegrex_context.h"

#include <cstdint>

namespace orvix {
class Runtime;
}

namespace mox {

// The IoFileMgrForUser handlers. Arguments come from a0-a3 and t0 onward, the result goes to v0 (v0:v1 for
// sceIoLseek). Guest paths are read with a limit of 256 bytes; a path the runtime rejects, or one without a zero
// within the limit, throws Error out of sceIoOpen, sceIoGetstat and sceIoDevctl (sceIoDopen answers 0x80010002).
void sceIoOpen(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceIoClose(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceIoRead(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceIoWrite(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceIoLseek(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceIoGetstat(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceIoDevctl(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceIoDopen(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceIoDread(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceIoDclose(orvix::Runtime& rt, orvix::AllegrexContext& ctx);

// The file manager's error codes.
inline constexpr std::uint32_t io_error_no_entry = 0x80010002;         // no such file or directory
inline constexpr std::uint32_t io_error_bad_handle = 0x80010009;       // bad handle or buffer
inline constexpr std::uint32_t io_error_invalid_argument = 0x80010016; // invalid argument

// Sizes of the guest records.
inline constexpr std::uint32_t sce_io_stat_size = 88;
inline constexpr std::uint32_t sce_io_dirent_size = 352;

// Limits of the guest strings.
inline constexpr std::uint64_t io_path_limit = 256;
inline constexpr std::uint64_t io_device_name_limit = 128;

} // namespace mox

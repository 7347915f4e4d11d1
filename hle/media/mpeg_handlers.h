#pragma once

// The sceMpeg handlers: handles and the ring buffer fed by the game's callback, the PSMF header and the search for
// the movie's source file, then access units, pictures and sound decoded from that file. Arguments come from a0-a3,
// t0 and t1; the result goes to v0.

#include "runtime/allegrex_context.h"

#include <cstdint>

namespace orvix {
class Runtime;
}

namespace mox {

// Handles and the ring buffer.
void sceMpegRingbufferQueryMemSize(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceMpegQueryMemSize(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceMpegRingbufferConstruct(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceMpegRingbufferDestruct(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceMpegRingbufferAvailableSize(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceMpegRingbufferPut(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceMpegCreate(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceMpegDelete(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceMpegQueryStreamOffset(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceMpegQueryStreamSize(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceMpegRegistStream(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceMpegUnRegistStream(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceMpegFlushAllStream(orvix::Runtime& rt, orvix::AllegrexContext& ctx);

// Access units and decoding.
void sceMpegMallocAvcEsBuf(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceMpegFreeAvcEsBuf(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceMpegQueryAtracEsSize(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceMpegInitAu(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceMpegGetAvcAu(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceMpegGetAtracAu(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceMpegAvcDecode(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceMpegAvcDecodeStop(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceMpegAtracDecode(orvix::Runtime& rt, orvix::AllegrexContext& ctx);

// The library's error codes.
inline constexpr std::uint32_t mpeg_error_skipped = 0x80610003;       // MOX_SKIP_MPEG is set
inline constexpr std::uint32_t mpeg_error_bad_value = 0x80610103;     // unknown handle, range, size
inline constexpr std::uint32_t mpeg_error_bad_setup = 0x806101FE;     // unknown handle or stream, bad header
inline constexpr std::uint32_t mpeg_error_bad_address = 0x800200D3;   // a guest record outside memory
inline constexpr std::uint32_t mpeg_error_picture_width = 0x806201FE; // the picture does not fit the buffer width
inline constexpr std::uint32_t mpeg_error_no_au = 0x80618001;         // no more access units
inline constexpr std::uint32_t mpeg_error_no_picture = 0x80628002;    // no more pictures

// Sizes of the guest records and areas.
inline constexpr std::uint32_t mpeg_ring_record_bytes = 48;
inline constexpr std::uint32_t mpeg_packet_bytes = 2048;
inline constexpr std::uint32_t mpeg_ring_bytes_per_packet = 2152; // what the library asks per packet
inline constexpr std::uint32_t mpeg_work_area_bytes = 0x10000;
inline constexpr std::uint32_t mpeg_au_record_bytes = 24;
inline constexpr std::uint32_t mpeg_atrac_output_bytes = 8192;

} // namespace mox

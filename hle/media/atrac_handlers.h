#pragma once

// The sceAtrac3plus handlers over the six ATRAC slots of the kernel state: music files that the guest streams
// through a buffer are identified on the disc at set-up and decoded from the host file. Arguments come from a0-a3
// and t0, the result goes to v0.

#include "runtime/allegrex_context.h"

#include <cstdint>

namespace orvix {
class Runtime;
}

namespace mox {

void sceAtracSetHalfwayBufferAndGetID(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceAtracReleaseAtracID(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceAtracGetStreamDataInfo(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceAtracAddStreamData(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceAtracDecodeData(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceAtracGetRemainFrame(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceAtracGetBitrate(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceAtracGetSoundSample(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceAtracGetLoopStatus(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceAtracSetLoopNum(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceAtracGetInternalErrorInfo(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
// sceAtracGetBufferInfoForReseting and sceAtracGetBufferInfoForResetting.
void atrac_get_buffer_info_for_resetting(orvix::Runtime& rt, orvix::AllegrexContext& ctx);
void sceAtracResetPlayPosition(orvix::Runtime& rt, orvix::AllegrexContext& ctx);

// The library's error codes.
inline constexpr std::uint32_t atrac_error_no_source = 0x80630002;
inline constexpr std::uint32_t atrac_error_no_free_id = 0x80630003;
inline constexpr std::uint32_t atrac_error_bad_id = 0x80630005;
inline constexpr std::uint32_t atrac_error_bad_data = 0x80630006;
inline constexpr std::uint32_t atrac_error_all_data_supplied = 0x80630009;
inline constexpr std::uint32_t atrac_error_too_much_data = 0x80630013;
inline constexpr std::uint32_t atrac_error_bad_address = 0x800200D3;

// Size of the record atrac_get_buffer_info_for_resetting writes.
inline constexpr std::uint32_t atrac_buffer_info_bytes = 32;

} // namespace mox

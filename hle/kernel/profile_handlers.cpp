/*
 * Holds the fixed table that ties PSP library functions to their handlers, and turns a row of it
 * into a registration with the runtime. A caller walks the rows from profile_handlers in order and
 * gives each to register_profile_handler, which registers the row's handler or, for a null one, a
 * closure that stops the run through stop_not_implemented. Row order matters because another group
 * of handlers is registered at a fixed index inside the table, and the count and that index are
 * constants in the header that must change together with the rows. The table itself is constant,
 * so nothing here changes while the guest runs.
 */
#include "hle/kernel/profile_handlers.h"

#include "hle/io/io_handlers.h"
#include "hle/io/utility_handlers.h"
#include "hle/kernel/callback_calls.h"
#include "hle/kernel/ctrl_calls.h"
#include "hle/kernel/display_calls.h"
#include "hle/kernel/event_flag_calls.h"
#include "hle/kernel/ge_calls.h"
#include "hle/kernel/memory_calls.h"
#include "hle/kernel/semaphore_calls.h"
#include "hle/kernel/system_modules.h"
#include "hle/kernel/thread_calls.h"
#include "hle/kernel/time_calls.h"
#include "hle/media/atrac_handlers.h"
#include "hle/media/audio_calls.h"
#include "hle/media/mpeg_handlers.h"
#include "runtime/hle_dispatch.h"
#include "runtime/runtime.h"

#include <array>
#include <string>

namespace mox {

namespace {

// Short name that keeps the table's columns readable. A row with zero answers the call with 0 and
// has no other effect, which differs from a row with a null handler, where the call stops the run.
// Several names may also share one real handler: sceKernelWaitSema and sceKernelWaitSemaCB both go
// to wait_sema, and sceKernelGetSystemTimeLow and sceKernelLibcClock both go to system_time_low. A
// change to such a handler therefore changes each function that points to it, so look for its
// other rows first.
constexpr HleFunction zero = hle_return_zero;

// clang-format off
constexpr std::array<ProfileHandler, profile_handler_count> table{{
    {"SysMemUserForUser", "sceKernelMaxFreeMemSize", 0xA291F107, sceKernelMaxFreeMemSize},
    {"SysMemUserForUser", "sceKernelAllocPartitionMemory", 0x237DBD4F, sceKernelAllocPartitionMemory},
    {"SysMemUserForUser", "sceKernelGetBlockHeadAddr", 0x9D9A5BA1, sceKernelGetBlockHeadAddr},
    {"SysMemUserForUser", "sceKernelFreePartitionMemory", 0xB6D61D02, sceKernelFreePartitionMemory},
    {"SysMemUserForUser", "sceKernelSetCompiledSdkVersion", 0x7591C7DB, zero},
    {"SysMemUserForUser", "sceKernelSetCompilerVersion", 0xF77D77CB, zero},

    {"ThreadManForUser", "sceKernelCreateThread", 0x446D8DE6, sceKernelCreateThread},
    {"ThreadManForUser", "sceKernelStartThread", 0xF475845D, sceKernelStartThread},
    {"ThreadManForUser", "sceKernelExitDeleteThread", 0x809CE29B, sceKernelExitDeleteThread},
    {"ThreadManForUser", "sceKernelTerminateDeleteThread", 0x383F7BCC, sceKernelTerminateDeleteThread},
    {"ThreadManForUser", "sceKernelDeleteThread", 0x9FA03CD3, sceKernelDeleteThread},
    {"ThreadManForUser", "sceKernelSuspendThread", 0x9944F31F, sceKernelSuspendThread},
    {"ThreadManForUser", "sceKernelResumeThread", 0x75156E8F, sceKernelResumeThread},
    {"ThreadManForUser", "sceKernelGetThreadId", 0x293B45B8, sceKernelGetThreadId},
    {"ThreadManForUser", "sceKernelChangeThreadPriority", 0x71BC9871, sceKernelChangeThreadPriority},
    {"ThreadManForUser", "sceKernelChangeCurrentThreadAttr", 0xEA748E31, sceKernelChangeCurrentThreadAttr},
    {"ThreadManForUser", "sceKernelSleepThread", 0x9ACE131E, sleep_thread},
    {"ThreadManForUser", "sceKernelSleepThreadCB", 0x82826F70, sleep_thread},
    {"ThreadManForUser", "sceKernelWakeupThread", 0xD59EAD2F, sceKernelWakeupThread},
    {"ThreadManForUser", "sceKernelCancelWakeupThread", 0xFCCFAD26, sceKernelCancelWakeupThread},
    {"ThreadManForUser", "sceKernelExitThread", 0xAA73C935, sceKernelExitThread},
    {"ThreadManForUser", "sceKernelWaitThreadEnd", 0x278C0DF5, sceKernelWaitThreadEnd},
    {"ThreadManForUser", "sceKernelDelayThread", 0xCEADEB47, sceKernelDelayThread},
    {"ThreadManForUser", "sceKernelDelayThreadCB", 0x68DA9E36, sceKernelDelayThreadCB},
    {"ThreadManForUser", "sceKernelUSec2SysClock", 0x110DEC9A, sceKernelUSec2SysClock},
    {"ThreadManForUser", "sceKernelUSec2SysClockWide", 0xC8CD158C, sceKernelUSec2SysClockWide},
    {"ThreadManForUser", "sceKernelSysClock2USec", 0xBA6B92E2, sceKernelSysClock2USec},
    {"ThreadManForUser", "sceKernelSysClock2USecWide", 0xE1619D7C, sceKernelSysClock2USecWide},
    {"ThreadManForUser", "sceKernelGetSystemTime", 0xDB738F35, sceKernelGetSystemTime},
    {"ThreadManForUser", "sceKernelGetSystemTimeWide", 0x82BC5777, sceKernelGetSystemTimeWide},
    {"ThreadManForUser", "sceKernelGetSystemTimeLow", 0x369ED59D, system_time_low},
    {"ThreadManForUser", "sceKernelReferThreadProfiler", 0x64D4540E, zero},
    {"ThreadManForUser", "sceKernelReferGlobalProfiler", 0x8218B4DD, zero},
    {"ThreadManForUser", "sceKernelCreateCallback", 0xE81CAF8F, sceKernelCreateCallback},
    {"ThreadManForUser", "sceKernelDeleteCallback", 0xEDBA5844, sceKernelDeleteCallback},
    {"ThreadManForUser", "sceKernelCheckCallback", 0x349D6D6C, sceKernelCheckCallback},
    {"ThreadManForUser", "sceKernelCreateSema", 0xD6DA4BA1, sceKernelCreateSema},
    {"ThreadManForUser", "sceKernelDeleteSema", 0x28B6489C, sceKernelDeleteSema},
    {"ThreadManForUser", "sceKernelSignalSema", 0x3F53E640, sceKernelSignalSema},
    {"ThreadManForUser", "sceKernelWaitSema", 0x4E3A1105, wait_sema},
    {"ThreadManForUser", "sceKernelWaitSemaCB", 0x6D212BAC, wait_sema},
    {"ThreadManForUser", "sceKernelPollSema", 0x58B1F937, sceKernelPollSema},
    {"ThreadManForUser", "sceKernelCreateEventFlag", 0x55C20A00, sceKernelCreateEventFlag},
    {"ThreadManForUser", "sceKernelDeleteEventFlag", 0xEF9E4C70, sceKernelDeleteEventFlag},
    {"ThreadManForUser", "sceKernelSetEventFlag", 0x1FB15A32, sceKernelSetEventFlag},
    {"ThreadManForUser", "sceKernelClearEventFlag", 0x812346E4, sceKernelClearEventFlag},
    {"ThreadManForUser", "sceKernelWaitEventFlag", 0x402FCF22, wait_event_flag},
    {"ThreadManForUser", "sceKernelWaitEventFlagCB", 0x328C546A, wait_event_flag},
    {"ThreadManForUser", "sceKernelPollEventFlag", 0x30FD48F0, sceKernelPollEventFlag},
    {"ThreadManForUser", "sceKernelCreateFpl", 0xC07BB470, sceKernelCreateFpl},
    {"ThreadManForUser", "sceKernelAllocateFpl", 0xD979E9BF, sceKernelAllocateFpl},
    {"ThreadManForUser", "sceKernelTryAllocateFpl", 0x623AE665, sceKernelTryAllocateFpl},
    {"ThreadManForUser", "sceKernelFreeFpl", 0xF6414A71, sceKernelFreeFpl},
    {"ThreadManForUser", "sceKernelDeleteFpl", 0xED1410E0, sceKernelDeleteFpl},

    {"IoFileMgrForUser", "sceIoDevctl", 0x54F5FB11, sceIoDevctl},
    {"IoFileMgrForUser", "sceIoOpen", 0x109F50BC, sceIoOpen},
    {"IoFileMgrForUser", "sceIoClose", 0x810C4BC3, sceIoClose},
    {"IoFileMgrForUser", "sceIoRead", 0x6A638D83, sceIoRead},
    {"IoFileMgrForUser", "sceIoWrite", 0x42EC03AC, sceIoWrite},
    {"IoFileMgrForUser", "sceIoLseek", 0x27EB27B8, sceIoLseek},
    {"IoFileMgrForUser", "sceIoGetstat", 0xACE946E8, sceIoGetstat},
    {"IoFileMgrForUser", "sceIoDopen", 0xB29DDF9C, sceIoDopen},
    {"IoFileMgrForUser", "sceIoDread", 0xE3EB004C, sceIoDread},
    {"IoFileMgrForUser", "sceIoDclose", 0xEB092469, sceIoDclose},
    {"IoFileMgrForUser", "sceIoChangeAsyncPriority", 0xB293727F, zero},

    {"LoadExecForUser", "sceKernelRegisterExitCallback", 0x4AC57943, zero},

    {"sceCtrl", "sceCtrlSetSamplingCycle", 0x6A2774F3, sceCtrlSetSamplingCycle},
    {"sceCtrl", "sceCtrlSetSamplingMode", 0x1F4011E6, sceCtrlSetSamplingMode},
    {"sceCtrl", "sceCtrlReadBufferPositive", 0x1F803938, sceCtrlReadBufferPositive},

    {"sceDisplay", "sceDisplaySetMode", 0x0E20F177, sceDisplaySetMode},
    {"sceDisplay", "sceDisplaySetFrameBuf", 0x289D82FE, sceDisplaySetFrameBuf},
    {"sceDisplay", "sceDisplayIsVblank", 0x4D4E10EC, sceDisplayIsVblank},
    {"sceDisplay", "sceDisplayGetVcount", 0x9C6EAAD7, sceDisplayGetVcount},
    {"sceDisplay", "sceDisplayWaitVblank", 0x36CDFADE, sceDisplayWaitVblank},
    {"sceDisplay", "sceDisplayWaitVblankStart", 0x984C27E7, sceDisplayWaitVblank},

    {"sceGe_user", "sceGeEdramGetSize", 0x1F6752AD, sceGeEdramGetSize},
    {"sceGe_user", "sceGeEdramGetAddr", 0xE47E40E4, sceGeEdramGetAddr},
    {"sceGe_user", "sceGeListEnQueue", 0xAB49E76A, sceGeListEnQueue},
    {"sceGe_user", "sceGeDrawSync", 0xB287BD61, sceGeDrawSync},
    {"sceGe_user", "sceGeSetCallback", 0xA4FC06A4, sceGeSetCallback},
    {"sceGe_user", "sceGeUnsetCallback", 0x05DB22CE, sceGeUnsetCallback},

    {"sceSuspendForUser", "sceKernelVolatileMemLock", 0x3E0271D3, volatile_mem_lock},
    {"sceSuspendForUser", "sceKernelVolatileMemTryLock", 0xA14F40B2, volatile_mem_lock},
    {"sceSuspendForUser", "sceKernelVolatileMemUnlock", 0xA569E425, sceKernelVolatileMemUnlock},
    {"sceSuspendForUser", "sceKernelPowerLock", 0xEADB1BD7, power_lock},
    {"sceSuspendForUser", "sceKernelPowerUnlock", 0x3AEE7261, power_lock},
    {"sceSuspendForUser", "sceKernelPowerTick", 0x090CCB3F, zero},

    {"UtilsForUser", "sceKernelSetGPO", 0x6AD345D7, zero},
    {"UtilsForUser", "sceKernelDcacheWritebackAll", 0x79D1C3FA, zero},
    {"UtilsForUser", "sceKernelDcacheWritebackInvalidateAll", 0xB435DEC5, zero},

    {"sceUtility", "sceUtilitySavedataInitStart", 0x50C4CD57, sceUtilitySavedataInitStart},
    {"sceUtility", "sceUtilitySavedataUpdate", 0xD4B95FFB, sceUtilitySavedataUpdate},
    {"sceUtility", "sceUtilitySavedataGetStatus", 0x8874DBE0, sceUtilitySavedataGetStatus},
    {"sceUtility", "sceUtilitySavedataShutdownStart", 0x9790B33C, sceUtilitySavedataShutdownStart},
    {"sceUtility", "sceUtilityGetSystemParamInt", 0xA5DA2406, sceUtilityGetSystemParamInt},
    {"sceUtility", "sceUtilityGetSystemParamString", 0x34B78343, sceUtilityGetSystemParamString},
    {"sceUtility", "sceUtilityLoadNetModule", 0x1579A159, sceUtilityLoadNetModule},
    {"sceUtility", "sceUtilityUnloadNetModule", 0x64D50C56, zero},

    {"InterruptManager", "sceKernelRegisterSubIntrHandler", 0xCA04A2B9, sceKernelRegisterSubIntrHandler},
    {"InterruptManager", "sceKernelReleaseSubIntrHandler", 0xD61E6961, sceKernelReleaseSubIntrHandler},
    {"InterruptManager", "sceKernelEnableSubIntr", 0xFB8E22EC, sceKernelEnableSubIntr},

    {"sceMpeg", "sceMpegInit", 0x682A619B, zero},
    {"sceMpeg", "sceMpegFinish", 0x874624D6, zero},
    {"sceMpeg", "sceMpegRingbufferQueryMemSize", 0xD7A29F46, sceMpegRingbufferQueryMemSize},
    {"sceMpeg", "sceMpegQueryMemSize", 0xC132E22F, sceMpegQueryMemSize},
    {"sceMpeg", "sceMpegRingbufferConstruct", 0x37295ED8, sceMpegRingbufferConstruct},
    {"sceMpeg", "sceMpegCreate", 0xD8C5F121, sceMpegCreate},
    {"sceMpeg", "sceMpegQueryStreamOffset", 0x21FF80E4, sceMpegQueryStreamOffset},
    {"sceMpeg", "sceMpegQueryStreamSize", 0x611E9E11, sceMpegQueryStreamSize},
    {"sceMpeg", "sceMpegRingbufferDestruct", 0x13407F13, sceMpegRingbufferDestruct},
    {"sceMpeg", "sceMpegDelete", 0x606A4649, sceMpegDelete},

    {"sceAtrac3plus", "sceAtracSetHalfwayBufferAndGetID", 0x0FAE370E, sceAtracSetHalfwayBufferAndGetID},
    {"sceAtrac3plus", "sceAtracReleaseAtracID", 0x61EB33F5, sceAtracReleaseAtracID},
    {"sceAtrac3plus", "sceAtracGetStreamDataInfo", 0x5D268707, sceAtracGetStreamDataInfo},
    {"sceAtrac3plus", "sceAtracAddStreamData", 0x7DB31251, sceAtracAddStreamData},
    {"sceAtrac3plus", "sceAtracDecodeData", 0x6A8C3CD5, sceAtracDecodeData},
    {"sceAtrac3plus", "sceAtracGetRemainFrame", 0x9AE849A7, sceAtracGetRemainFrame},
    {"sceAtrac3plus", "sceAtracGetBitrate", 0xA554A158, sceAtracGetBitrate},
    {"sceAtrac3plus", "sceAtracGetSoundSample", 0xA2BBA8BE, sceAtracGetSoundSample},
    {"sceAtrac3plus", "sceAtracGetLoopStatus", 0xFAA4F89B, sceAtracGetLoopStatus},
    {"sceAtrac3plus", "sceAtracSetLoopNum", 0x868120B5, sceAtracSetLoopNum},
    {"sceAtrac3plus", "sceAtracGetInternalErrorInfo", 0xE88F759B, sceAtracGetInternalErrorInfo},
    {"sceAtrac3plus", "sceAtracGetBufferInfoForReseting", 0xCA3CA3D2, atrac_get_buffer_info_for_resetting},
    {"sceAtrac3plus", "sceAtracGetBufferInfoForResetting", 0x2DD3E298, atrac_get_buffer_info_for_resetting},  // the handler of ...Reseting
    {"sceAtrac3plus", "sceAtracResetPlayPosition", 0x644E5607, sceAtracResetPlayPosition},

    // register_sas_hle runs here.

    {"sceAudio", "sceAudioChReserve", 0x5EC81C55, sceAudioChReserve},
    {"sceAudio", "sceAudioChRelease", 0x6FC46853, sceAudioChRelease},
    {"sceAudio", "sceAudioGetChannelRestLength", 0xB011922F, sceAudioGetChannelRestLength},
    {"sceAudio", "sceAudioSetChannelDataLen", 0xCB2E439E, sceAudioSetChannelDataLen},
    {"sceAudio", "sceAudioChangeChannelConfig", 0x95FD0C2D, sceAudioChangeChannelConfig},
    {"sceAudio", "sceAudioChangeChannelVolume", 0xB7E1D8E7, sceAudioChangeChannelVolume},
    {"sceAudio", "sceAudioOutputBlocking", 0x136CAF51, sceAudioOutputBlocking},
    {"sceAudio", "sceAudioOutput", 0x8C1009B2, sceAudioOutput},
    {"sceAudio", "sceAudioOutputPanned", 0xE2D56B2D, sceAudioOutputPanned},
    {"sceAudio", "sceAudioOutputPannedBlocking", 0x13F592BC, sceAudioOutputPannedBlocking},

    {"sceMpeg", "sceMpegRegistStream", 0x42560F23, sceMpegRegistStream},
    {"sceMpeg", "sceMpegUnRegistStream", 0x591A4AA2, sceMpegUnRegistStream},
    {"sceMpeg", "sceMpegMallocAvcEsBuf", 0xA780CF7E, sceMpegMallocAvcEsBuf},
    {"sceMpeg", "sceMpegFreeAvcEsBuf", 0xCEB870B1, sceMpegFreeAvcEsBuf},
    {"sceMpeg", "sceMpegQueryAtracEsSize", 0xF8DCB679, sceMpegQueryAtracEsSize},
    {"sceMpeg", "sceMpegInitAu", 0x167AFD9E, sceMpegInitAu},
    {"sceMpeg", "sceMpegGetAvcAu", 0xFE246728, sceMpegGetAvcAu},
    {"sceMpeg", "sceMpegGetAtracAu", 0xE1CE83A7, sceMpegGetAtracAu},
    {"sceMpeg", "sceMpegFlushAllStream", 0x707B7629, sceMpegFlushAllStream},
    {"sceMpeg", "sceMpegAvcDecode", 0x0E3C2E9D, sceMpegAvcDecode},
    {"sceMpeg", "sceMpegAvcDecodeStop", 0x740FCCD1, sceMpegAvcDecodeStop},
    {"sceMpeg", "sceMpegRingbufferPut", 0xB240A59E, sceMpegRingbufferPut},
    {"sceMpeg", "sceMpegRingbufferAvailableSize", 0xB5F6DC87, sceMpegRingbufferAvailableSize},
    {"sceMpeg", "sceMpegAtracDecode", 0x800C44DF, sceMpegAtracDecode},

    {"ModuleMgrForUser", "sceKernelLoadModuleByID", 0xB7F46618, sceKernelLoadModuleByID},
    {"ModuleMgrForUser", "sceKernelStartModule", 0x50F0C1EC, sceKernelStartModule},
    {"ModuleMgrForUser", "sceKernelStopModule", 0xD1FF982A, sceKernelStopModule},
    {"ModuleMgrForUser", "sceKernelUnloadModule", 0x2E0911AA, sceKernelUnloadModule},

    {"scePower", "scePowerRegisterCallback", 0x04B7766E, zero},
    {"scePower", "scePowerUnregisterCallback", 0xDFA8BAF8, zero},

    {"sceUmdUser", "sceUmdCheckMedium", 0x46EBB729, sceUmdCheckMedium},
    {"sceUmdUser", "sceUmdGetDriveStat", 0x6B4A146C, sceUmdGetDriveStat},
    {"sceUmdUser", "sceUmdActivate", 0xC6183D47, sceUmdActivate},
    {"sceUmdUser", "sceUmdRegisterUMDCallBack", 0xAEE7404D, zero},
    {"sceUmdUser", "sceUmdUnRegisterUMDCallBack", 0xBD2BDE07, zero},
    {"sceUmdUser", "sceUmdWaitDriveStat", 0x8EF08FCE, zero},

    {"sceWlanDrv", "sceWlanGetSwitchState", 0xD7763699, zero},

    {"UtilsForUser", "sceKernelLibcTime", 0x27CC57F0, sceKernelLibcTime},
    {"UtilsForUser", "sceKernelLibcGettimeofday", 0x71EC4271, sceKernelLibcGettimeofday},
    {"UtilsForUser", "sceKernelLibcClock", 0x91E4F6A7, system_time_low},

    {"SysMemUserForUser", "sceKernelPrintf", 0x13A5ABEF, zero},

    {"sceRtc", "sceRtcGetTick", 0x6FF40ACC, sceRtcGetTick},
    {"sceRtc", "sceRtcCompareTick", 0x9ED0AE87, sceRtcCompareTick},
}};
// clang-format on

static_assert(std::string_view(table[profile_handlers_before_sas - 1].module) == "sceAtrac3plus");
// The two checks pin the seam at compile time: index 124 must be the last sceAtrac3plus row and
// index 125 the first sceAudio row. One more row ahead of the seam, with the constant left at 125,
// moves a sceAtrac3plus row to index 125 and fails here; one row fewer moves sceAudio to index 124
// and fails above. They look at these two rows alone, so a reordering elsewhere goes unnoticed.
// The string_view is needed because comparing two const char pointers would compare addresses, not
// text.
static_assert(std::string_view(table[profile_handlers_before_sas].module) == "sceAudio");

} // namespace

// Returns a view, not a copy. The table has static storage, so the span and the strings its rows
// point to stay valid for the whole run. A caller that splits it at the seam gets 125 rows and
// then 43. Some modules appear on both sides, such as sceMpeg with 10 rows before and 14 after, so
// gathering a module's rows in one place would shift the seam. The array's size is the header's
// constant: too many rows do not compile, while too few leave rows at the end with null pointers
// and a nid of 0.
std::span<const ProfileHandler> profile_handlers() { return table; }

// v0 is the MIPS register for a function's 32-bit result, and PSP kernel calls report errors as
// negative values, so the guest reads 0 as success. The arguments are not looked at and guest
// memory is not written. A registration call such as sceKernelRegisterExitCallback thus succeeds
// without the callback being kept, and a function that must fill a structure for the guest needs a
// handler of its own. For a query the 0 is the answer itself: sceWlanGetSwitchState reports the
// switch as off.
void hle_return_zero(orvix::Runtime&, orvix::AllegrexContext& ctx) { ctx.gpr[orvix::reg::v0] = 0; }

// Takes no register context, so it cannot give the guest a result: v0 keeps what it held before
// the call. Both strings must be non-null and zero-terminated, since appending them reads up to
// the terminating zero.
void stop_not_implemented(orvix::Runtime& rt, const char* module, const char* name) {
    std::string reason = "HLE function ";
    reason += module;
    reason += "::";
    reason += name;
    reason += " is not implemented yet";
    // The text is not needed after this, so its buffer is handed over instead of copied. The call
    // is the last step, and control goes back to the caller if stop returns.
    rt.stop(std::move(reason));
}

// Handles one row and leaves the order to the caller, which can therefore register other handlers
// between two rows. The row is only read during the call: what has to last longer is copied out of
// it below.
void register_profile_handler(orvix::Runtime& rt, const ProfileHandler& entry) {
    // A null pointer is the only mark of a function without a handler. A row that should quietly
    // succeed must name zero instead, or its first call ends the run.
    if (entry.handler != nullptr) {
        orvix::register_hle(rt, entry.module, entry.nid, entry.handler);
        return;
    }
    // The closure below runs long after this call, so it must not hold a reference to entry, which
    // may be a caller's temporary. It takes copies of the two pointers instead. The characters are
    // not copied, so the strings themselves have to outlive the registration, as the literals in
    // the table do.
    const char* module = entry.module;
    const char* name = entry.name;
    orvix::register_hle(rt, module, entry.nid, [module, name](orvix::Runtime& r, orvix::AllegrexContext&) {
        stop_not_implemented(r, module, name);
    });
}

} // namespace mox

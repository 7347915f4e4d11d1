/*
 * Turns a library module name and a NID into a readable function name for messages. A fixed table
 * of rows is compiled in, and building copies it into a hash map that the caller owns, so no
 * mutable state is kept here. Storing and looking up both form their key through the same
 * formatter, which is what makes a stored row findable again. Building replaces the whole map, so
 * rows of the caller's own have to be added after it.
 */
#include "translation/nid_names.h"

#include "base/format_hex.h"

#include <iterator>
#include <utility>

namespace orvix {

namespace {

// One compiled-in row. It holds plain pointers to string literals, which lets the whole table be
// constexpr; the owning strings are made only when a row is copied into a map.
struct KnownFunction {
    // Half of the key, compared byte for byte, so it must be spelled exactly as callers of the
    // lookup pass it.
    const char* module;
    // Identifies the function only together with the module, since the key is formed from both.
    std::uint32_t nid;
    // The text a lookup hands back; it plays no part in the key.
    const char* name;
};

// Each NID is the first four bytes of the SHA-1 digest of the function's name, read little-endian.
constexpr KnownFunction known_functions[] = {
    {"IoFileMgrForUser", 0x109F50BC, "sceIoOpen"},
    {"IoFileMgrForUser", 0x810C4BC3, "sceIoClose"},
    {"IoFileMgrForUser", 0x6A638D83, "sceIoRead"},
    {"IoFileMgrForUser", 0x42EC03AC, "sceIoWrite"},
    {"IoFileMgrForUser", 0x27EB27B8, "sceIoLseek"},
    {"IoFileMgrForUser", 0x68963324, "sceIoLseek32"},
    {"IoFileMgrForUser", 0xACE946E8, "sceIoGetstat"},
    {"IoFileMgrForUser", 0x54F5FB11, "sceIoDevctl"},
    {"IoFileMgrForUser", 0xB293727F, "sceIoChangeAsyncPriority"},
    {"IoFileMgrForUser", 0xB29DDF9C, "sceIoDopen"},
    {"IoFileMgrForUser", 0xE3EB004C, "sceIoDread"},
    {"IoFileMgrForUser", 0xEB092469, "sceIoDclose"},
    {"SysMemUserForUser", 0xA291F107, "sceKernelMaxFreeMemSize"},
    {"SysMemUserForUser", 0x7591C7DB, "sceKernelSetCompiledSdkVersion"},
    {"SysMemUserForUser", 0xF77D77CB, "sceKernelSetCompilerVersion"},
    {"SysMemUserForUser", 0x237DBD4F, "sceKernelAllocPartitionMemory"},
    {"SysMemUserForUser", 0xB6D61D02, "sceKernelFreePartitionMemory"},
    {"SysMemUserForUser", 0x9D9A5BA1, "sceKernelGetBlockHeadAddr"},
    {"SysMemUserForUser", 0x13A5ABEF, "sceKernelPrintf"},
    {"ThreadManForUser", 0x446D8DE6, "sceKernelCreateThread"},
    {"ThreadManForUser", 0xF475845D, "sceKernelStartThread"},
    {"ThreadManForUser", 0x809CE29B, "sceKernelExitDeleteThread"},
    {"ThreadManForUser", 0x293B45B8, "sceKernelGetThreadId"},
    {"ThreadManForUser", 0xCEADEB47, "sceKernelDelayThread"},
    {"ThreadManForUser", 0x278C0DF5, "sceKernelWaitThreadEnd"},
    {"ThreadManForUser", 0x68DA9E36, "sceKernelDelayThreadCB"},
    {"ThreadManForUser", 0xE81CAF8F, "sceKernelCreateCallback"},
    {"ThreadManForUser", 0xEDBA5844, "sceKernelDeleteCallback"},
    {"ThreadManForUser", 0xD6DA4BA1, "sceKernelCreateSema"},
    {"ThreadManForUser", 0x28B6489C, "sceKernelDeleteSema"},
    {"ThreadManForUser", 0x3F53E640, "sceKernelSignalSema"},
    {"ThreadManForUser", 0x4E3A1105, "sceKernelWaitSema"},
    {"ThreadManForUser", 0x110DEC9A, "sceKernelUSec2SysClock"},
    {"ThreadManForUser", 0xC8CD158C, "sceKernelUSec2SysClockWide"},
    {"ThreadManForUser", 0xBA6B92E2, "sceKernelSysClock2USec"},
    {"ThreadManForUser", 0xE1619D7C, "sceKernelSysClock2USecWide"},
    {"ThreadManForUser", 0xDB738F35, "sceKernelGetSystemTime"},
    {"ThreadManForUser", 0x82BC5777, "sceKernelGetSystemTimeWide"},
    {"ThreadManForUser", 0x369ED59D, "sceKernelGetSystemTimeLow"},
    {"ThreadManForUser", 0xEA748E31, "sceKernelChangeCurrentThreadAttr"},
    {"ThreadManForUser", 0x55C20A00, "sceKernelCreateEventFlag"},
    {"ThreadManForUser", 0xEF9E4C70, "sceKernelDeleteEventFlag"},
    {"ThreadManForUser", 0x1FB15A32, "sceKernelSetEventFlag"},
    {"ThreadManForUser", 0x812346E4, "sceKernelClearEventFlag"},
    {"ThreadManForUser", 0x402FCF22, "sceKernelWaitEventFlag"},
    {"ThreadManForUser", 0x328C546A, "sceKernelWaitEventFlagCB"},
    {"ThreadManForUser", 0x30FD48F0, "sceKernelPollEventFlag"},
    {"ThreadManForUser", 0xC07BB470, "sceKernelCreateFpl"},
    {"ThreadManForUser", 0xD979E9BF, "sceKernelAllocateFpl"},
    {"sceSuspendForUser", 0xEADB1BD7, "sceKernelPowerLock"},
    {"sceSuspendForUser", 0x3AEE7261, "sceKernelPowerUnlock"},
    {"sceSuspendForUser", 0x090CCB3F, "sceKernelPowerTick"},
    {"sceSuspendForUser", 0x3E0271D3, "sceKernelVolatileMemLock"},
    {"sceSuspendForUser", 0xA14F40B2, "sceKernelVolatileMemTryLock"},
    {"sceSuspendForUser", 0xA569E425, "sceKernelVolatileMemUnlock"},
    {"UtilsForUser", 0x37FB5C42, "sceKernelGetGPI"},
    {"UtilsForUser", 0x6AD345D7, "sceKernelSetGPO"},
    {"UtilsForUser", 0xBFA98062, "sceKernelDcacheInvalidateRange"},
    {"UtilsForUser", 0x79D1C3FA, "sceKernelDcacheWritebackAll"},
    {"UtilsForUser", 0xB435DEC5, "sceKernelDcacheWritebackInvalidateAll"},
    {"UtilsForUser", 0x3EE30821, "sceKernelDcacheWritebackRange"},
    {"UtilsForUser", 0x34B9FA9E, "sceKernelDcacheWritebackInvalidateRange"},
    {"UtilsForUser", 0x80001C4C, "sceKernelDcacheProbe"},
    {"UtilsForUser", 0x16641D70, "sceKernelDcacheReadTag"},
    {"UtilsForUser", 0x4FD31C9D, "sceKernelIcacheProbe"},
    {"UtilsForUser", 0xFB05FAD0, "sceKernelIcacheReadTag"},
    {"UtilsForUser", 0x920F104A, "sceKernelIcacheInvalidateAll"},
    {"UtilsForUser", 0xC2DF770E, "sceKernelIcacheInvalidateRange"},
    {"sceCtrl", 0x6A2774F3, "sceCtrlSetSamplingCycle"},
    {"sceCtrl", 0x02BAAD91, "sceCtrlGetSamplingCycle"},
    {"sceCtrl", 0x1F4011E6, "sceCtrlSetSamplingMode"},
    {"sceCtrl", 0xDA6B76A1, "sceCtrlGetSamplingMode"},
    {"sceCtrl", 0x3A622550, "sceCtrlPeekBufferPositive"},
    {"sceCtrl", 0xC152080A, "sceCtrlPeekBufferNegative"},
    {"sceCtrl", 0x1F803938, "sceCtrlReadBufferPositive"},
    {"sceCtrl", 0x60B81F86, "sceCtrlReadBufferNegative"},
    {"sceCtrl", 0xB1D0E5CD, "sceCtrlPeekLatch"},
    {"sceCtrl", 0x0B588501, "sceCtrlReadLatch"},
    {"sceGe_user", 0xE47E40E4, "sceGeEdramGetAddr"},
    {"sceGe_user", 0x1F6752AD, "sceGeEdramGetSize"},
    {"sceGe_user", 0xB77905EA, "sceGeEdramSetAddrTranslation"},
    {"sceUmdUser", 0x46EBB729, "sceUmdCheckMedium"},
    {"sceUmdUser", 0x6B4A146C, "sceUmdGetDriveStat"},
    {"sceUmdUser", 0x8EF08FCE, "sceUmdWaitDriveStat"},
    {"sceUmdUser", 0xAEE7404D, "sceUmdRegisterUMDCallBack"},
    {"sceUmdUser", 0xBD2BDE07, "sceUmdUnRegisterUMDCallBack"},
    {"sceUmdUser", 0xC6183D47, "sceUmdActivate"},
    {"LoadExecForUser", 0x4AC57943, "sceKernelRegisterExitCallback"},
};

} // namespace

// The last 11 characters have a fixed layout, so two different pairs never share a key, whatever
// characters the module name contains.
std::string format_hle_function_key(std::string_view module, std::uint32_t nid) {
    std::string key;
    // Room for the colon and the ten characters of the number, so the appends need no further
    // allocation: "sceCtrl" gives 7 + 11 = 18.
    key.reserve(module.size() + 11);
    key.append(module);
    key.push_back(':');
    // Exactly "0x" and eight digits, with no place for a terminating zero, which is why the append
    // below passes the length. Leading zeros count: 0x90CCB3F is written 0x090CCB3F.
    char hex[10];
    orvix::format_hex32_to(nid, hex);
    key.append(hex, sizeof hex);
    return key;
}

void build_hle_function_names(HleNameTable& table) {
    // Drops earlier contents, including rows added by hand, so building twice gives the same table
    // as building once.
    table = HleNameTable{};
    // Sizes the buckets for all rows up front, so the inserts below cause no rehash.
    table.reserve(std::size(known_functions));
    // Rows go in by table order; were two to have the same module and NID, the later one would
    // win.
    for (const KnownFunction& row : known_functions) {
        add_hle_function_name(table, row.module, row.nid, row.name);
    }
}

void add_hle_function_name(HleNameTable& table, std::string module, std::uint32_t nid, std::string name) {
    // The key has to be complete before the next statement moves module away; formed after that,
    // it would be built from a moved-from string.
    std::string key = format_hle_function_key(module, nid);
    // Unlike emplace, this overwrites an existing entry, so a caller can rename a built-in
    // function by adding it again.
    table.insert_or_assign(std::move(key), HleFunctionName{std::move(module), nid, std::move(name)});
}

std::optional<std::string> find_hle_function_name(const HleNameTable& table, std::string_view module,
                                                  std::uint32_t nid) {
    // The map is keyed by std::string with the default hash, so each lookup builds a temporary key
    // string.
    const auto found = table.find(format_hle_function_key(module, nid));
    if (found == table.end()) {
        // Distinct from a row whose stored name is empty, which comes back as an empty string.
        return std::nullopt;
    }
    // Returns a copy, so the result stays valid when the table is later changed or rebuilt.
    return found->second.name;
}

} // namespace orvix

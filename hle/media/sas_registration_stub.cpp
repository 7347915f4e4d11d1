// The sceSasCore voice mixer is not built yet: each of its functions stops the run naming itself.
#include "hle/media/sas_registration.h"

#include "hle/kernel/profile_handlers.h"

#include <array>

namespace mox {

namespace {

// The rows carry the same modules, names and numbers, in the same order, as the table in
// sas_registration.cpp, but with a null handler in each. A function added to or renamed in one
// table needs the same edit in the other, or the set of registered functions would depend on which
// source is linked.
constexpr std::array<ProfileHandler, 21> sas_handlers{{
    {"sceSasCore", "__sceSasInit", 0x42778A9F, nullptr},
    {"sceSasCore", "__sceSasSetVoice", 0x99944089, nullptr},
    {"sceSasCore", "__sceSasSetNoise", 0xB7660A23, nullptr},
    {"sceSasCore", "__sceSasSetPitch", 0xAD84D37F, nullptr},
    {"sceSasCore", "__sceSasSetVolume", 0x440CA7D8, nullptr},
    {"sceSasCore", "__sceSasSetADSR", 0x019B25EB, nullptr},
    {"sceSasCore", "__sceSasSetADSRmode", 0x9EC3676A, nullptr},
    {"sceSasCore", "__sceSasSetSL", 0x5F9529F6, nullptr},
    {"sceSasCore", "__sceSasSetSimpleADSR", 0xCBCD4F79, nullptr},
    {"sceSasCore", "__sceSasSetKeyOn", 0x76F01ACA, nullptr},
    {"sceSasCore", "__sceSasSetKeyOff", 0xA0CF2FA4, nullptr},
    {"sceSasCore", "__sceSasSetPause", 0x787D04D5, nullptr},
    {"sceSasCore", "__sceSasGetPauseFlag", 0x2C8E6AB3, nullptr},
    {"sceSasCore", "__sceSasGetEndFlag", 0x68A46B95, nullptr},
    {"sceSasCore", "__sceSasGetEnvelopeHeight", 0x74AE582A, nullptr},
    {"sceSasCore", "__sceSasRevType", 0x33D4AB37, nullptr},
    {"sceSasCore", "__sceSasRevParam", 0x267A6DD2, nullptr},
    {"sceSasCore", "__sceSasRevEVOL", 0xD5A229C9, nullptr},
    {"sceSasCore", "__sceSasRevVON", 0xF983B186, nullptr},
    {"sceSasCore", "__sceSasCore", 0xA3589D81, nullptr},
    {"sceSasCore", "__sceSasCoreWithMix", 0x50A14DFC, nullptr},
}};

} // namespace

// Callers can tell this table from the working one by its null handlers. The view stays valid
// because the array is static.
std::span<const ProfileHandler> sas_profile_handlers() { return sas_handlers; }

// Null entries are passed on like the others, so each function is still registered under its name.
void register_sas_hle(orvix::Runtime& rt) {
    for (const ProfileHandler& entry : sas_handlers) {
        register_profile_handler(rt, entry);
    }
}

} // namespace mox

/*
 * Binds the sceSasCore function names to their handlers through one constant table, which is both
 * registered with the runtime and handed out for inspection. register_sas_hle walks the table in
 * order, and sas_profile_handlers returns a view of the same rows, so the two cannot disagree. The
 * stub source defines the same two functions, so a program can link only one of them.
 */
#include "hle/media/sas_registration.h"

#include "hle/kernel/profile_handlers.h"
#include "hle/media/sas_calls.h"

#include <array>

namespace mox {

namespace {

// The size is fixed at 21: an extra row fails to compile, while a removed one leaves an empty
// entry that would still be registered.
constexpr std::array<ProfileHandler, 21> sas_handlers{{
    {"sceSasCore", "__sceSasInit", 0x42778A9F, sceSasInit},
    {"sceSasCore", "__sceSasSetVoice", 0x99944089, sceSasSetVoice},
    {"sceSasCore", "__sceSasSetNoise", 0xB7660A23, sceSasSetNoise},
    {"sceSasCore", "__sceSasSetPitch", 0xAD84D37F, sceSasSetPitch},
    {"sceSasCore", "__sceSasSetVolume", 0x440CA7D8, sceSasSetVolume},
    {"sceSasCore", "__sceSasSetADSR", 0x019B25EB, sceSasSetADSR},
    {"sceSasCore", "__sceSasSetADSRmode", 0x9EC3676A, sceSasSetADSRmode},
    {"sceSasCore", "__sceSasSetSL", 0x5F9529F6, sceSasSetSL},
    {"sceSasCore", "__sceSasSetSimpleADSR", 0xCBCD4F79, sceSasSetSimpleADSR},
    {"sceSasCore", "__sceSasSetKeyOn", 0x76F01ACA, sceSasSetKeyOn},
    {"sceSasCore", "__sceSasSetKeyOff", 0xA0CF2FA4, sceSasSetKeyOff},
    {"sceSasCore", "__sceSasSetPause", 0x787D04D5, sceSasSetPause},
    {"sceSasCore", "__sceSasGetPauseFlag", 0x2C8E6AB3, sceSasGetPauseFlag},
    {"sceSasCore", "__sceSasGetEndFlag", 0x68A46B95, sceSasGetEndFlag},
    {"sceSasCore", "__sceSasGetEnvelopeHeight", 0x74AE582A, sceSasGetEnvelopeHeight},
    {"sceSasCore", "__sceSasRevType", 0x33D4AB37, sceSasRevType},
    {"sceSasCore", "__sceSasRevParam", 0x267A6DD2, sceSasRevParam},
    {"sceSasCore", "__sceSasRevEVOL", 0xD5A229C9, sceSasRevEVOL},
    {"sceSasCore", "__sceSasRevVON", 0xF983B186, sceSasRevVON},
    {"sceSasCore", "__sceSasCore", 0xA3589D81, sceSasCore},
    {"sceSasCore", "__sceSasCoreWithMix", 0x50A14DFC, sceSasCoreWithMix},
}};

} // namespace

// The view points at static storage, so callers may keep it for the life of the program.
std::span<const ProfileHandler> sas_profile_handlers() { return sas_handlers; }

void register_sas_hle(orvix::Runtime& rt) {
    for (const ProfileHandler& entry : sas_handlers) {
        register_profile_handler(rt, entry);
    }
}

} // namespace mox

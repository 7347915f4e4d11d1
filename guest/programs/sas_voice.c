/*
 * Sound effects through sceSasCore, played through sceAudio: the mixer is set up for 512-frame grains, voice 0 loops
 * two VAG blocks of known samples (filter 0, shift 2: nibble n gives n * 1,024) at full volume on the left and half
 * on the right, voice 1 plays noise at clock 63 at a quarter volume on both sides, both under the built-in envelope.
 * Voice 0 is keyed off before the fourth grain. Each grain goes out through sceAudioOutputBlocking at unity volume,
 * so the host's capture holds exactly the grains, which are also written to "sas.raw". The report shows the calls'
 * results, the end flags and the envelope heights. Vertical-blank waits then let the host's output drain.
 */
#include <psp_imports.h>

#include "test_report.h"

#define GRAIN 512
#define GRAINS 5
#define KEY_OFF_BEFORE 3
#define UNITY 0x8000
#define DRAIN_VBLANKS 30

static unsigned char core[64] __attribute__((aligned(64)));
static unsigned char vag[2][16] __attribute__((aligned(16)));
static short grains[GRAINS][GRAIN * 2];

/* Block b: shift 2, filter 0, no flags; sample j is ((b * 28 + j + 8) mod 16) - 8 times 1,024. */
static void fill_vag(void) {
    for (int b = 0; b < 2; ++b) {
        vag[b][0] = 2;
        vag[b][1] = 0;
        for (int j = 0; j < 28; ++j) {
            int nibble = (b * 28 + j + 8) & 15; /* the two's-complement nibble of the value minus 8 */
            nibble ^= 8;
            vag[b][2 + j / 2] |= (unsigned char)(nibble << (j % 2 * 4));
        }
    }
}

static int write_grains(void) {
    SceUID fd = sceIoOpen("host0:/sas.raw", PSP_O_WRONLY | PSP_O_CREAT | PSP_O_TRUNC, 0777);
    if (fd < 0) {
        return fd;
    }
    int written = sceIoWrite(fd, grains, sizeof grains);
    sceIoClose(fd);
    return written == (int)sizeof grains ? 0 : -1;
}

int main(void) {
    fill_vag();
    test_dec("init", __sceSasInit(core, GRAIN, 32, 0, 44100));
    test_hex("end flags after init", (unsigned int)__sceSasGetEndFlag(core));
    test_dec("voice", __sceSasSetVoice(core, 0, vag, sizeof vag, 1));
    test_dec("volume", __sceSasSetVolume(core, 0, 4096, 2048, 0, 0));
    test_dec("noise", __sceSasSetNoise(core, 1, 63));
    test_dec("noise volume", __sceSasSetVolume(core, 1, 1024, 1024, 0, 0));
    test_dec("key on", __sceSasSetKeyOn(core, 0));
    test_dec("key on noise", __sceSasSetKeyOn(core, 1));
    test_hex("key on again", (unsigned int)__sceSasSetKeyOn(core, 0));
    test_hex("end flags", (unsigned int)__sceSasGetEndFlag(core));

    int channel = sceAudioChReserve(-1, GRAIN, 0);
    test_dec("reserve", channel);
    for (int g = 0; g < GRAINS; ++g) {
        if (g == KEY_OFF_BEFORE) {
            test_dec("key off", __sceSasSetKeyOff(core, 0));
        }
        int result = __sceSasCore(core, grains[g]);
        test_dec("grain", g);
        test_dec("  core", result);
        test_hex("  height", (unsigned int)__sceSasGetEnvelopeHeight(core, 0));
        test_hex("  end flags", (unsigned int)__sceSasGetEndFlag(core));
        test_dec("  output", sceAudioOutputBlocking(channel, UNITY, grains[g]));
    }
    test_dec("grains written", write_grains());
    for (int i = 0; i < DRAIN_VBLANKS; ++i) {
        sceDisplayWaitVblankStart();
    }
    test_dec("release", sceAudioChRelease(channel));
    return test_finish();
}

/*
 * Sound output through sceAudio: a channel is reserved and six blocks of known PCM (no zero sample, so silence is
 * told apart) go out through sceAudioOutputBlocking at unity volume. Without the time-slice tick guest time moves
 * only through the waits, so the report shows each call's wait exactly: the first returns at once, each later one
 * waits one block (512 frames at 44,100 Hz). The PCM is also written to "pcm.raw", for comparison with the sound the
 * host played and captured. Vertical-blank waits then let the host's output drain, the channel's rest length falls
 * to 0, and the channel is released.
 *
 * With END_WITH_FAULT the program ends instead with a read outside guest memory, which ends the run with an error.
 */
#include <psp_imports.h>

#include "test_report.h"

#define BLOCK_FRAMES 512
#define BLOCKS 6
#define UNITY 0x8000
#define DRAIN_VBLANKS 30

static short pcm[BLOCKS][BLOCK_FRAMES * 2];

/* Left and right of frame n: a falling and a rising sawtooth, never 0. */
static void fill_pcm(void) {
    for (int b = 0; b < BLOCKS; ++b) {
        for (int i = 0; i < BLOCK_FRAMES; ++i) {
            int n = b * BLOCK_FRAMES + i;
            pcm[b][i * 2] = (short)(1 + (n * 37) % 30000);
            pcm[b][i * 2 + 1] = (short)(-1 - (n * 53) % 30000);
        }
    }
}

static int write_pcm(void) {
    SceUID fd = sceIoOpen("host0:/pcm.raw", PSP_O_WRONLY | PSP_O_CREAT | PSP_O_TRUNC, 0777);
    if (fd < 0) {
        return fd;
    }
    int written = sceIoWrite(fd, pcm, sizeof pcm);
    sceIoClose(fd);
    return written == (int)sizeof pcm ? 0 : -1;
}

int main(void) {
    fill_pcm();
    int channel = sceAudioChReserve(-1, BLOCK_FRAMES, 0);
    test_dec("reserve", channel);
    for (int b = 0; b < BLOCKS; ++b) {
        long long before = sceKernelGetSystemTimeWide();
        int result = sceAudioOutputBlocking(channel, UNITY, pcm[b]);
        long long after = sceKernelGetSystemTimeWide();
        test_dec("block", b);
        test_dec("  result", result);
        test_dec64("  waited_us", after - before);
    }
    test_dec("rest after the last block", sceAudioGetChannelRestLength(channel));
    test_dec("pcm written", write_pcm());
    for (int i = 0; i < DRAIN_VBLANKS; ++i) {
        sceDisplayWaitVblankStart();
    }
    test_dec("rest after the drain", sceAudioGetChannelRestLength(channel));
#ifdef END_WITH_FAULT
    test_finish();
    volatile unsigned int outside = 0x10; /* no guest memory there */
    return *(volatile int*)outside;
#else
    test_dec("release", sceAudioChRelease(channel));
    test_hex("release again", (unsigned int)sceAudioChRelease(channel));
    return test_finish();
#endif
}

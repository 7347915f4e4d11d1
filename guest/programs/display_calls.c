/*
 * The display calls as a program sees them: sceDisplaySetMode's and sceDisplaySetFrameBuf's checks, the vertical-
 * blank count through the waits, and sceDisplayIsVblank at and after a vertical blank. Run without host pacing
 * (MOX_UNCAPPED), so that no vertical blank is skipped.
 */
#include <psp_imports.h>

#include "test_report.h"

static void *const edram = (void*)0x04000000;
static void *const outside = (void*)0x00001000;

int main(void) {
    test_hex("set_mode_480x272", sceDisplaySetMode(0, 480, 272));
    test_hex("set_mode_mode1", sceDisplaySetMode(1, 480, 272));
    test_hex("set_mode_width0", sceDisplaySetMode(0, 0, 272));
    test_hex("set_mode_width481", sceDisplaySetMode(0, 481, 272));
    test_hex("set_mode_height273", sceDisplaySetMode(0, 480, 273));
    test_hex("set_mode_320x240", sceDisplaySetMode(0, 320, 240));

    test_hex("set_frame_buf", sceDisplaySetFrameBuf(edram, 512, 3, 1));
    test_hex("set_frame_buf_format4", sceDisplaySetFrameBuf(edram, 512, 4, 0));
    test_hex("set_frame_buf_sync2", sceDisplaySetFrameBuf(edram, 512, 0, 2));
    test_hex("set_frame_buf_outside", sceDisplaySetFrameBuf(outside, 512, 0, 0));
    test_hex("set_frame_buf_outside_format9", sceDisplaySetFrameBuf(outside, 512, 9, 0));
    test_hex("set_frame_buf_null", sceDisplaySetFrameBuf(0, 512, 3, 1));

    const unsigned int start = sceDisplayGetVcount();
    test_dec("vcount_at_start", (int)start);
    sceDisplayWaitVblank();
    test_dec("vcount_after_wait", (int)sceDisplayGetVcount());
    sceDisplayWaitVblankStart();
    test_dec("vcount_after_wait_start", (int)sceDisplayGetVcount());

    /* The wait returns at a vertical blank; guest time then moves on with the calls made until it is over. */
    test_dec("is_vblank_after_wait", sceDisplayIsVblank());
    const unsigned int count = sceDisplayGetVcount();
    int calls = 0;
    while (sceDisplayIsVblank() == 1 && calls < 1000000)
        ++calls;
    test_dec("left_vblank", calls < 1000000);
    test_dec("vcount_unchanged", sceDisplayGetVcount() == count);
    return test_finish();
}

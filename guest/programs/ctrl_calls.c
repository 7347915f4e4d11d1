/*
 * The sceCtrl calls as a program sees them, with no key, button or pad down: the sampling setters' results, the
 * counts and buffers that sceCtrlReadBufferPositive refuses without writing, and the neutral records of one read.
 */
#include <psp_imports.h>

#include "test_report.h"

/* Differs from 0 and 128, the bytes a neutral record holds after its time stamp, so such a write
   over the pattern shows. */
#define FILL 0xA5

/* Room for more than the 64 records read below, so record 64 can show whether the read ran past
   its count. */
static SceCtrlData records[66];

static void fill(void) {
    unsigned char* bytes = (unsigned char*)records;
    for (unsigned int i = 0; i < sizeof records; ++i)
        bytes[i] = FILL;
}

static int untouched(void) {
    const unsigned char* bytes = (const unsigned char*)records;
    for (unsigned int i = 0; i < sizeof records; ++i)
        if (bytes[i] != FILL)
            return 0;
    return 1;
}

int main(void) {
    test_hex("cycle_first", sceCtrlSetSamplingCycle(5000));
    test_hex("cycle_second", sceCtrlSetSamplingCycle(0));
    test_hex("mode_2", sceCtrlSetSamplingMode(2));
    test_hex("mode_1", sceCtrlSetSamplingMode(1));
    test_hex("mode_0", sceCtrlSetSamplingMode(0));

    fill();
    test_hex("read_0_null", sceCtrlReadBufferPositive(0, 0));
    test_hex("read_65", sceCtrlReadBufferPositive(records, 65));
    test_hex("read_negative", sceCtrlReadBufferPositive(records, -1));
    test_hex("read_null", sceCtrlReadBufferPositive(0, 1));
    /* A 16-byte record starting here would cross 0x0A000000 after its first 8 bytes, so only part
       of it fits. */
    test_hex("read_past_ram", sceCtrlReadBufferPositive((void*)0x09FFFFF8, 1));
    /* Has to come before the first successful read, which overwrites the pattern. */
    test_dec("refused_reads_wrote_nothing", untouched());

    test_hex("read_64", sceCtrlReadBufferPositive(records, 64));
    /* Both flags start true and are only ever ANDed, so one bad record clears them for good. */
    int same = 1, neutral = 1;
    for (int i = 0; i < 64; ++i) {
        const SceCtrlData* r = &records[i];
        same &= r->timestamp == records[0].timestamp;
        neutral &= r->buttons == 0 && r->analog_x == 128 && r->analog_y == 128;
        /* The first two reserved bytes rest at 128 like the analog pair, and the other four at 0. */
        for (int j = 0; j < 6; ++j)
            neutral &= r->reserved[j] == (j < 2 ? 128 : 0);
    }
    test_dec("one_time_stamp", same);
    test_dec("neutral_records", neutral);
    test_dec("record_64_untouched", ((unsigned char*)&records[64])[0] == FILL);

    /* Saved now because the next read overwrites record 0; the vertical-blank wait between them
       lets time advance. */
    const unsigned int first = records[0].timestamp;
    sceDisplayWaitVblankStart();
    test_hex("read_1", sceCtrlReadBufferPositive(records, 1));
    test_dec("time_moved_on", records[0].timestamp > first);
    return test_finish();
}

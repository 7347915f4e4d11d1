/*
 * Echoes the pad as sceCtrlReadBufferPositive gives it, one vertical blank per read: every state that stays the same
 * for STABLE_READS reads in a row and differs from the last one written becomes a line "buttons x y" (buttons in
 * hexadecimal, the analog stick in decimal), so the states that a test's key presses pass through on their way down
 * or up are left out. START ends the program, which then writes the lines to out.txt; MAX_READS ends it too.
 * input_test.py presses the keys.
 */
#include <psp_imports.h>

#include "test_report.h"

#define STABLE_READS 6
#define MAX_READS (60 * 120)

static void put_state(const SceCtrlData* pad) {
    char line[32];
    unsigned int n = 0;
    line[n++] = '0';
    line[n++] = 'x';
    for (int shift = 28; shift >= 0; shift -= 4)
        line[n++] = "0123456789ABCDEF"[(pad->buttons >> shift) & 15];
    const unsigned int axes[2] = {pad->analog_x, pad->analog_y};
    for (int i = 0; i < 2; ++i) {
        line[n++] = ' ';
        if (axes[i] >= 100)
            line[n++] = (char)('0' + axes[i] / 100);
        if (axes[i] >= 10)
            line[n++] = (char)('0' + axes[i] / 10 % 10);
        line[n++] = (char)('0' + axes[i] % 10);
    }
    line[n] = '\0';
    test_line(line);
}

static int same(const SceCtrlData* a, const SceCtrlData* b) {
    return a->buttons == b->buttons && a->analog_x == b->analog_x && a->analog_y == b->analog_y;
}

int main(void) {
    SceCtrlData pad, candidate, written;
    int run = 0, any_written = 0;
    sceCtrlSetSamplingMode(1);
    for (int i = 0; i < MAX_READS; ++i) {
        if (sceCtrlReadBufferPositive(&pad, 1) != 1) {
            test_line("read failed");
            break;
        }
        if (run > 0 && same(&pad, &candidate)) {
            ++run;
        } else {
            candidate = pad;
            run = 1;
        }
        if (run == STABLE_READS && (!any_written || !same(&candidate, &written))) {
            put_state(&candidate);
            written = candidate;
            any_written = 1;
            if (candidate.buttons & PSP_CTRL_START)
                break;
        }
        sceDisplayWaitVblankStart();
    }
    return test_finish();
}

/*
 * Results of the differential test programs: "name value" lines collected in a buffer and written to one output
 * file at the end, so that a translated run and a reference run under qemu-mipsel can be compared byte for byte.
 */
#ifndef DIFF_REPORT_H
#define DIFF_REPORT_H

#include "psp_imports.h"

#ifndef DIFF_OUT_SIZE
#define DIFF_OUT_SIZE 16384
#endif

static char diff_out[DIFF_OUT_SIZE];
static unsigned int diff_len;

static void diff_put(char c) {
    if (diff_len < sizeof diff_out) {
        diff_out[diff_len++] = c;
    }
}

static void diff_hex(unsigned int v) {
    for (int shift = 28; shift >= 0; shift -= 4) {
        diff_put("0123456789abcdef"[(v >> shift) & 15]);
    }
}

static void report(const char* name, unsigned int value) {
    while (*name) {
        diff_put(*name++);
    }
    diff_put(' ');
    diff_hex(value);
    diff_put('\n');
}

__attribute__((unused)) static void report64(const char* name, unsigned long long value) {
    while (*name) {
        diff_put(*name++);
    }
    diff_put(' ');
    diff_hex((unsigned int)(value >> 32));
    diff_hex((unsigned int)value);
    diff_put('\n');
}

__attribute__((unused)) static unsigned int float_bits(float f) {
    union {
        float f;
        unsigned int u;
    } x;
    x.f = f;
    return x.u;
}

/*
 * A function the test driver may run as a second guest thread while the program runs (it switches between the two at
 * every time slice). It must never return and must touch nothing the program reports. The driver finds it by the
 * marker word before its address.
 */
#define DIFF_BACKGROUND(fn)                                                                                            \
    __attribute__((used)) volatile const unsigned int diff_background[2] = {0x4D4F5842u, (unsigned int)(fn)}

static int diff_finish(void) {
    SceUID fd = sceIoOpen("host0:/diff.txt", PSP_O_WRONLY | PSP_O_CREAT | PSP_O_TRUNC, 0777);
    sceIoWrite(fd, diff_out, diff_len);
    return sceIoClose(fd);
}

#endif

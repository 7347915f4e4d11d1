/*
 * Results of a guest test program: lines of text collected in a buffer and written to one file at the end, which the
 * test compares with its expected file (add_guest_test). Every helper appends one line ending in '\n':
 *
 *   test_line("text")             text
 *   test_dec("label", -5)         label=-5
 *   test_dec64("label", v)        label=<signed 64-bit decimal>
 *   test_hex("label", 0x2A)       label=0x0000002A
 *   test_str("label", "abc")      label=abc
 *
 * test_finish() writes the buffer to "host0:/out.txt" (the game directory) and test_finish_to(path) to another file;
 * both return 0 when the whole buffer was written. A buffer that overflowed ends with the line "(report truncated)".
 */
#ifndef TEST_REPORT_H
#define TEST_REPORT_H

#include "psp_imports.h"

#define TEST_REPORT_CAPACITY 32768

static char test_out[TEST_REPORT_CAPACITY];
static unsigned int test_len;
static int test_overflowed;

static void test_put(char c) {
    if (test_len < sizeof test_out) {
        test_out[test_len++] = c;
    } else {
        test_overflowed = 1;
    }
}

static void test_puts(const char* s) {
    while (*s) {
        test_put(*s++);
    }
}

static void test_put_udec64(unsigned long long v) {
    char digits[20];
    int n = 0;
    do {
        digits[n++] = (char)('0' + (int)(v % 10));
        v /= 10;
    } while (v != 0);
    while (n > 0) {
        test_put(digits[--n]);
    }
}

static void test_label(const char* label) {
    test_puts(label);
    test_put('=');
}

__attribute__((unused)) static void test_line(const char* text) {
    test_puts(text);
    test_put('\n');
}

__attribute__((unused)) static void test_dec64(const char* label, long long value) {
    test_label(label);
    unsigned long long magnitude = (unsigned long long)value;
    if (value < 0) {
        test_put('-');
        magnitude = 0 - magnitude;
    }
    test_put_udec64(magnitude);
    test_put('\n');
}

__attribute__((unused)) static void test_dec(const char* label, int value) { test_dec64(label, value); }

__attribute__((unused)) static void test_hex(const char* label, unsigned int value) {
    test_label(label);
    test_puts("0x");
    for (int shift = 28; shift >= 0; shift -= 4) {
        test_put("0123456789ABCDEF"[(value >> shift) & 15]);
    }
    test_put('\n');
}

__attribute__((unused)) static void test_str(const char* label, const char* text) {
    test_label(label);
    test_puts(text);
    test_put('\n');
}

static int test_finish_to(const char* path) {
    static const char truncated[] = "(report truncated)\n";
    if (test_overflowed) {
        test_len = sizeof test_out - (sizeof truncated - 1);
        for (unsigned int i = 0; i < sizeof truncated - 1; ++i) {
            test_out[test_len + i] = truncated[i];
        }
        test_len = sizeof test_out;
    }
    SceUID fd = sceIoOpen(path, PSP_O_WRONLY | PSP_O_CREAT | PSP_O_TRUNC, 0777);
    if (fd < 0) {
        return fd;
    }
    int written = sceIoWrite(fd, test_out, test_len);
    sceIoClose(fd);
    return written == (int)test_len ? 0 : -1;
}

__attribute__((unused)) static int test_finish(void) { return test_finish_to("host0:/out.txt"); }

#endif

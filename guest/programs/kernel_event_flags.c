/*
 * Event flags: one pass over the waiters per set, oldest first, where a waiter that clears bits can leave a later
 * one unsatisfied; the clearing modes; the modes a wait refuses and a poll accepts; the pattern that a failed poll
 * still writes; the preset bit of "UmdStreamEventFlag"; clearing with a mask. Guest time stays at 0 (no tick, no
 * delay), so the kernel's periodic re-arm of "UmdStreamEventFlag" never comes. (sceKernelDeleteEventFlag is not among
 * the game's imports: flags are not deleted here.)
 */
#include <psp_imports.h>

#include "test_report.h"

#define WAIT_AND 0x00
#define WAIT_OR 0x01
#define WAIT_CLEAR_ALL 0x10
#define WAIT_CLEAR 0x20

static SceUID flag;
static unsigned int seen_a;
static unsigned int seen_b;

/* A: bits 0x3, all of them, clearing them. B: bit 0x1 or more. */
static int waiter_a(SceSize size, void* argp) {
    (void)size;
    (void)argp;
    test_hex("  A got", sceKernelWaitEventFlag(flag, 0x3, WAIT_AND | WAIT_CLEAR, &seen_a, 0));
    return 0;
}

static int waiter_b(SceSize size, void* argp) {
    (void)size;
    (void)argp;
    test_hex("  B got", sceKernelWaitEventFlag(flag, 0x1, WAIT_OR, &seen_b, 0));
    return 0;
}

static unsigned int pattern(void) {
    unsigned int p = 0xDEADBEEF;
    sceKernelPollEventFlag(flag, 0, WAIT_AND, &p); /* no bits: matches at once in AND mode */
    return p;
}

static void waiters(const char* title, SceKernelThreadEntry first, SceKernelThreadEntry second) {
    test_line(title);
    flag = sceKernelCreateEventFlag(title, 0, 0, 0);
    seen_a = 0;
    seen_b = 0;
    sceKernelStartThread(sceKernelCreateThread("first", first, 0x10, 0x1000, 0, 0), 0, 0);
    sceKernelStartThread(sceKernelCreateThread("second", second, 0x10, 0x1000, 0, 0), 0, 0);
    test_dec("set 0x3", sceKernelSetEventFlag(flag, 0x3));
    test_hex("pattern", pattern());
    test_hex("A saw", seen_a);
    test_hex("B saw", seen_b);
    test_dec("set 0x1", sceKernelSetEventFlag(flag, 0x1)); /* releases a waiter still there */
    test_hex("B saw", seen_b);
    test_hex("pattern", pattern());
}

int main(void) {
    waiters("waiters A then B", waiter_a, waiter_b);
    waiters("waiters B then A", waiter_b, waiter_a);

    test_line("modes");
    unsigned int seen = 0;
    flag = sceKernelCreateEventFlag("modes", 0, 0x7, 0);
    test_hex("wait 0x1 mode 0x30", sceKernelWaitEventFlag(flag, 0x1, WAIT_CLEAR | WAIT_CLEAR_ALL, &seen, 0));
    test_hex("saw", seen);
    test_hex("pattern", pattern());
    test_dec("set 0x5", sceKernelSetEventFlag(flag, 0x5));
    test_hex("wait mode 0x2", sceKernelWaitEventFlag(flag, 0x1, 0x2, &seen, 0));
    test_hex("wait no bits", sceKernelWaitEventFlag(flag, 0, WAIT_OR, &seen, 0));
    test_hex("poll 0x1 mode 0x2", sceKernelPollEventFlag(flag, 0x1, 0x2, &seen));
    test_hex("poll 0x3 mode 0x2", sceKernelPollEventFlag(flag, 0x3, 0x2, &seen));
    seen = 0;
    test_hex("poll 0x8 or", sceKernelPollEventFlag(flag, 0x8, WAIT_OR, &seen));
    test_hex("failed poll saw", seen);
    test_hex("poll 0x4 clear", sceKernelPollEventFlag(flag, 0x4, WAIT_OR | WAIT_CLEAR, &seen));
    test_hex("pattern", pattern());
    test_dec("set 0xF0", sceKernelSetEventFlag(flag, 0xF0));
    test_dec("clear keeping 0x30", sceKernelClearEventFlag(flag, 0x30));
    test_hex("pattern", pattern());
    test_dec("clear with mask 0", sceKernelClearEventFlag(flag, 0));
    test_hex("pattern", pattern());
    test_hex("set unknown", sceKernelSetEventFlag(9999, 1));
    test_hex("clear unknown", sceKernelClearEventFlag(9999, 1));
    test_hex("wait unknown", sceKernelWaitEventFlag(9999, 1, WAIT_OR, &seen, 0));
    test_hex("poll unknown", sceKernelPollEventFlag(9999, 1, WAIT_OR, &seen));

    test_line("UmdStreamEventFlag");
    flag = sceKernelCreateEventFlag("UmdStreamEventFlag", 0, 0x4, 0);
    test_dec("created", flag);
    test_hex("pattern", pattern());
    test_line("done");
    return test_finish() == 0 ? 0 : 1;
}
